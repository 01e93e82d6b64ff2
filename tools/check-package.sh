#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB, cmake/KelvoPackage.cmake), unpacks
# it into a scratch root and uses it from there: kelvotool's version and a
# conversion of the demo dump, the example of examples/kelvo-check built with
# pkg-config and with CMake's find_package against the unpacked library, and
# the bash completion loaded. Then lintian checks the package: an error fails,
# warnings are shown (README, "The Debian package", says which remain and why).
# Usage: tools/check-package.sh [build-dir]   (default build; built by tools/test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The project's version, as the build has it.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "check-package: no project version in $build/CMakeCache.txt" >&2; exit 1; }
cmake --build "$build" -j"$(nproc)" --target kelvo kelvotool kelvotool_completion kelvo_make_demo >/dev/null
rm -f "$build"/kelvo_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/kelvo_*.deb)
root=$work/root
dpkg-deb -x "$deb" "$root"

fail() { echo "check-package: $*" >&2; exit 1; }
usr=$root/usr
libdir=$(dirname "$(find "$usr" -name 'libkelvo.so.3' | head -1)")
[ -L "$libdir/libkelvo.so" ] && [ -L "$libdir/libkelvo.so.3" ] && [ -f "$libdir/libkelvo.so.$version" ] ||
  fail "libkelvo.so, libkelvo.so.3 -> libkelvo.so.$version not all there"
soname=$(objdump -p "$libdir/libkelvo.so.$version" | awk '$1 == "SONAME" {print $2}')
[ "$soname" = libkelvo.so.3 ] || fail "unexpected SONAME: $soname"
for f in bin/kelvotool include/kelvo.h share/man/man1/kelvotool.1.gz share/bash-completion/completions/kelvotool \
         share/doc/kelvo/copyright share/doc/kelvo/changelog.gz; do
  [ -f "$usr/$f" ] || fail "not in the package: /usr/$f"
done
[ -f "$libdir/pkgconfig/kelvo.pc" ] && [ -f "$libdir/cmake/kelvo/kelvoConfig.cmake" ] ||
  fail "no pkg-config or CMake package files beside the library"
gzip -t "$usr/share/man/man1/kelvotool.1.gz" || fail "the man page is no gzip file"
[ ! -e "$usr/share/man/man1/kelvotool.1" ] || fail "the man page is there uncompressed too"
deps=$(dpkg-deb -f "$deb" Depends)
for d in liblz4 libarchive zlib1g; do grep -q "$d" <<<"$deps" || fail "Depends lacks $d: $deps"; done

export LD_LIBRARY_PATH=$libdir
"$usr/bin/kelvotool" --version | tee "$work/version.txt"
grep -q "Version $version" "$work/version.txt" || fail "kelvotool --version names no Version $version"
"$build/kelvo_make_demo" "$work/demo.dmp"
"$usr/bin/kelvotool" -i "$work/demo.dmp" -d "$work/tool" -nodisp
[ -f "$work/tool/dkc200/dump/dkcsm00.dmp" ] && [ -n "$(ls "$work/tool/dkc200/config")" ] ||
  fail "the packaged kelvotool did not write the demo's dump and configuration files"

export PKG_CONFIG_PATH=$libdir/pkgconfig
cc -Wall -Werror "$src/examples/kelvo-check/kelvo_check.c" $(pkg-config --cflags --libs kelvo) -o "$work/kelvo_check"
# The unpacked library, not one installed elsewhere.
ldd "$work/kelvo_check" | grep -qF "$libdir/libkelvo.so.3" || fail "kelvo_check does not load the packaged library"
mkdir "$work/out"
"$work/kelvo_check" "$work/demo.dmp" "$work/out" | grep -q "system dump of controller model 11"
[ -f "$work/out/dkc200/dump/dkcsm00.dmp" ] || fail "kelvo_check wrote no dkcsm00.dmp"
cmake -S "$src/examples/kelvo-check" -B "$work/cm" -DCMAKE_PREFIX_PATH="$usr" >/dev/null
cmake --build "$work/cm" >/dev/null
"$work/cm/kelvo_check" "$work/demo.dmp" | grep -q "system dump of controller model 11"

bash -c 'source "$1" && complete -p kelvotool' _ "$usr/share/bash-completion/completions/kelvotool" >/dev/null ||
  fail "the packaged bash completion does not load"

echo "== lintian $(basename "$deb")"
lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2) || fail "lintian found errors"
echo "package check: ok ($(basename "$deb"): Depends: $deps)"
