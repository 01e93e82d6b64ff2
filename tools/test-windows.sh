#!/usr/bin/env bash
# Runs the tests of the Windows build (tools/build-windows.sh) under wine:
#   1. the test program kelvowin_tests.exe (API, platform differences, packing
#      through the archiver stand-in);
#   2. the demo conversion through the API by both builds: the dump and
#      configuration files must be identical, and the logs the same but for
#      the path separator;
#   3. the sample programs KelvoSample and kelvowin.exe print the same.
# Usage: tools/test-windows.sh [name filter for kelvowin_tests]
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build-win/kelvowin_tests.exe ] || tools/build-windows.sh
# The Linux build's demo writer and the same API program for the reference.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVO_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)" --target kelvo_make_demo kelvo_convert KelvoSample >/dev/null

# A 32-bit prefix of our own; without the .NET and HTML engines, which console
# programs do not need and whose installers would be offered at its creation.
export WINEPREFIX=$PWD/build-win/wineprefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
root=$PWD
win=$root/build-win
t=$win/test
rm -rf "$t" && mkdir -p "$t/work" "$t"/{linux,windows}/{out,sample}
build/kelvo_make_demo "$t/demo.dmp"

echo "== kelvowin_tests.exe (wine)"
(cd "$t/work" && wine "$win/kelvowin_tests.exe" ../demo.dmp "$@")
# What the archiver stand-in packed in the conversion test, read by tar here.
members=$(tar -tzf "$t/work/t_pack/all.tgz")
for m in dkc200/dump/dump.tgz dkc200/config/ dkc200/config/.CopyInfo; do
  grep -qx "$m" <<<"$members" || { echo "all.tgz lacks $m" >&2; exit 1; }
done
grep -qx dkc200/dump/dkcsm00.dmp <<<"$(tar -tzf "$t/work/t_pack/dkc200/dump/dump.tgz")" ||
  { echo "dump.tgz lacks dkc200/dump/dkcsm00.dmp" >&2; exit 1; }

echo "== demo conversion: Linux and Windows builds"
opts=0x20101FF  # every dump type, the configuration files, the execution log
# The same relative names in both runs, so that the logs can be compared.
(cd "$t/linux" && "$root/build/kelvo_convert" ../demo.dmp out $opts kelvo.log)
(cd "$t/windows" && wine "$win/kelvo_convert.exe" ../demo.dmp out $opts kelvo.log | tr -d '\r')
diff -r "$t/linux/out" "$t/windows/out"
# Time stamps off; the Windows build's separator is a backslash.
cut -c28- "$t/linux/kelvo.log" >"$t/linux/kelvo.lines"
cut -c28- "$t/windows/kelvo.log" | tr '\\' / >"$t/windows/kelvo.lines"
diff "$t/linux/kelvo.lines" "$t/windows/kelvo.lines"
echo "identical: $(find "$t/linux/out" -type f | wc -l) files, $(wc -l <"$t/linux/kelvo.lines") log lines"

echo "== sample programs"
(cd "$t/linux" && "$root/build/KelvoSample" ../demo.dmp sample) >"$t/linux/sample.txt"
(cd "$t/windows" && wine "$win/kelvowin.exe" ../demo.dmp sample | tr -d '\r') >"$t/windows/sample.txt"
diff "$t/linux/sample.txt" "$t/windows/sample.txt"
diff -r "$t/linux/sample" "$t/windows/sample"
echo "test-windows: all passed"
