#!/usr/bin/env bash
# Cross-builds the Windows program kelvowin.exe, its tests and the archiver
# stand-in into build-win/, with Debian's mingw-w64 for i686. Installs what it
# needs (tools/install-deps.sh --windows) and takes lz4's source from Debian's
# source package (kept in build-win/_deps).
# Usage: tools/build-windows.sh [arguments for cmake --build, e.g. --target kelvowin]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --windows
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
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  -DKELVO_WERROR=ON -DKELVO_LZ4_SOURCE_DIR="$PWD/$lz4" >/dev/null
cmake --build build-win -j"$(nproc)" "$@"
