#!/usr/bin/env bash
# Cross-builds the Windows program kelvowin.exe, its tests and the archiver
# stand-in with Debian's mingw-w64: for 32-bit Windows (i686, the shipped
# build) into build-win/ with the zip of its programs
# (kelvo-<version>-win32.zip: kelvowin.exe, kelvo_convert.exe, zlib1.dll and
# README.txt; target kelvo_zip), or with --arch x86_64 the same sources for
# 64-bit Windows into build-win64/ (tested under wine64 where 32-bit programs
# cannot run: tools/test-windows.sh). Installs what it needs (tools/install-deps.sh
# --windows) and takes lz4's source from Debian's source package (kept in
# build-win/_deps for both).
# Usage: tools/build-windows.sh [--arch i686|x86_64] [arguments for cmake --build, e.g. --target kelvowin]
set -euo pipefail
cd "$(dirname "$0")/.."
arch=i686
if [ "${1:-}" = --arch ]; then
  arch=${2:-}
  shift 2 || { echo "build-windows: --arch needs i686 or x86_64" >&2; exit 2; }
fi
case "$arch" in
  i686) out=build-win ;;
  x86_64) out=build-win64 ;;
  *) echo "build-windows: --arch must be i686 or x86_64, not '$arch'" >&2; exit 2 ;;
esac
# The 32-bit compiler is always there; the 64-bit one is installed with the
# way of testing that needs it, or when asked for here.
if [ "$arch" = x86_64 ]; then
  KELVO_WINDOWS_ARCH=x86_64 tools/install-deps.sh --windows
else
  tools/install-deps.sh --windows
fi
deps=build-win/_deps
lz4=$(ls -d "$deps"/lz4-*/lib 2>/dev/null | head -n1 || true)
if [ -z "$lz4" ]; then
  # A private apt list of Debian's sources: nothing of the system's apt set-up changes.
  mkdir -p "$deps/apt/lists/partial" "$deps/src"
  cat >"$deps/apt/sources.list" <<'LIST'
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main
LIST
  apt_opts=(-o "Dir::Etc::sourcelist=$PWD/$deps/apt/sources.list" -o "Dir::Etc::sourceparts=-"
            -o "Dir::State::Lists=$PWD/$deps/apt/lists" -o "APT::Sandbox::User=root" -qq)
  apt-get "${apt_opts[@]}" update
  (cd "$deps/src" && apt-get "${apt_opts[@]}" source --download-only lz4)
  tar -xzf "$(ls "$deps"/src/lz4_*.orig.tar.gz | head -n1)" -C "$deps"
  lz4=$(ls -d "$deps"/lz4-*/lib | head -n1)
fi
cmake -S . -B "$out" -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$arch.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DKELVO_WERROR=ON -DKELVO_LZ4_SOURCE_DIR="$PWD/$lz4" >/dev/null
cmake --build "$out" -j"$(nproc)" "$@"
