#!/usr/bin/env bash
# Builds the converter and runs kelvotool.
# Without arguments it writes the built-in demo system dump and converts it
# into build/demo/out, then lists what was written; with arguments they are
# passed to kelvotool (for example: -i DUMP -d OUTDIR -log LOG).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target kelvotool KelvoSample kelvo_make_demo >/dev/null
if [ $# -gt 0 ]; then exec build/kelvotool "$@"; fi
rm -rf build/demo && mkdir -p build/demo/out
build/kelvo_make_demo build/demo/demo.dmp
echo "Converting the demo system dump build/demo/demo.dmp into build/demo/out:"
build/kelvotool -i build/demo/demo.dmp -d build/demo/out -log build/demo/out/kelvo.log -c build/demo/out/all.tgz
echo
echo "Written (execution log: build/demo/out/kelvo.log):"
(cd build/demo/out && find . -type f | sort | xargs ls -l | awk '{printf "  %10s  %s\n", $5, $9}')
