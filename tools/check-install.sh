#!/usr/bin/env bash
# Installs the built library into a scratch prefix and builds the example of
# examples/kelvo-check outside the source tree against it, once with pkg-config
# and once with CMake's find_package, then runs both on the demo dump.
# Usage: tools/check-install.sh [build-dir]   (default build; built by tools/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=${1:-build}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

libdir=$(dirname "$(find "$prefix" -name 'libkelvo.so' | head -1)")
soname=$(objdump -p "$libdir/libkelvo.so" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = "libkelvo.so.3" ] || { echo "unexpected SONAME: $soname" >&2; exit 1; }
for f in include/kelvo.h bin/kelvotool share/man/man1/kelvotool.1; do
  [ -f "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done

"$build/kelvo_make_demo" "$work/demo.dmp"
export PKG_CONFIG_PATH=$libdir/pkgconfig
cc -Wall -Werror "$src/examples/kelvo-check/kelvo_check.c" $(pkg-config --cflags --libs kelvo) \
   -Wl,-rpath,"$libdir" -o "$work/kelvo_check"
mkdir "$work/out"
"$work/kelvo_check" "$work/demo.dmp" "$work/out" | tee "$work/pc.txt"
grep -q "system dump of controller model 11" "$work/pc.txt"
[ -f "$work/out/dkc200/dump/dkcsm00.dmp" ] && [ -d "$work/out/dkc200/config" ]

cmake -S "$src/examples/kelvo-check" -B "$work/cm" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_BUILD_RPATH="$libdir" >/dev/null
cmake --build "$work/cm" >/dev/null
"$work/cm/kelvo_check" "$work/demo.dmp" | grep -q "system dump of controller model 11"
echo "install check: ok (library with SONAME $soname, header, pkg-config and CMake package files, kelvotool and its man page)"
