#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: tools/install-deps.sh [--fuzz | --tidy | --windows]
#   always:    the build and its tests, and what the packages need: dpkg-dev and
#              file (CPack's computed dependencies), lintian
#              (tools/check-package.sh), zip and unzip (the Windows zip), GNU
#              parallel (the test that spreads a batch over its shares)
#   --fuzz:    adds clang and its fuzzer runtime
#   --tidy:    adds clang-tidy (tools/check-tidy.sh)
#   --windows: adds the 32-bit mingw-w64 cross compiler and Debian's zlib1.dll
#              (tools/build-windows.sh), and for the tests under wine
#              (tools/test-windows.sh) what this machine's way needs
#              (tools/windows-arch.sh): 32-bit wine with the i386 architecture
#              where i386 programs run, else the 64-bit cross compiler and wine64
set -euo pipefail
pkgs=(g++ cmake make pkg-config zlib1g-dev liblz4-dev libdeflate-dev libisal-dev libarchive-dev libgtest-dev libbenchmark-dev clang-format
      dpkg-dev file lintian zip unzip parallel)
if [ "${1:-}" = "--fuzz" ]; then pkgs+=(clang libclang-rt-14-dev); fi
if [ "${1:-}" = "--tidy" ]; then pkgs+=(clang-tidy); fi
opts=()
if [ "${1:-}" = "--windows" ]; then
  # Without wine's recommendations (fonts, graphics): a console program needs none.
  opts=(--no-install-recommends)
  pkgs+=(g++-mingw-w64-i686-posix binutils-mingw-w64-i686 libz-mingw-w64-dev)
  windows_arch=$("$(dirname "$0")/windows-arch.sh")
  if [ "$windows_arch" = i686 ]; then
    pkgs+=(wine wine32:i386)
  else
    pkgs+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64)
  fi
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
if [ "$(id -u)" != 0 ]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
# Another install may hold the package manager's lock (an unattended upgrade on a
# fresh machine): wait for it instead of failing at once. apt-get names the
# holder while it waits; the line below says why nothing seems to happen.
lock_wait=(-o DPkg::Lock::Timeout=600)
if command -v fuser >/dev/null && fuser /var/lib/dpkg/lock-frontend /var/lib/dpkg/lock >/dev/null 2>&1; then
  echo "install-deps: waiting for another package install to finish (up to 10 minutes)" >&2
fi
# wine32 is an i386 package.
if [ "${1:-}" = "--windows" ] && [ "$windows_arch" = i686 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  $sudo apt-get "${lock_wait[@]}" update
fi
$sudo apt-get "${lock_wait[@]}" install -y "${opts[@]}" "${missing[@]}" ||
  { $sudo apt-get "${lock_wait[@]}" update && $sudo apt-get "${lock_wait[@]}" install -y "${opts[@]}" "${missing[@]}"; }
