#!/usr/bin/env bash
# Prints which Windows build this machine can test under wine: "i686" when it
# runs 32-bit x86 programs, else "x86_64" (some kernels are built without
# 32-bit support: every i386 program, wine's loader among them, fails with
# "Exec format error"). KELVO_WINDOWS_ARCH=i686|x86_64 overrides the finding.
# With -v, a second line on stderr says why.
set -euo pipefail
why() { [ "${1:-}" = -v ] && echo "$2" >&2 || true; }
case "${KELVO_WINDOWS_ARCH:-}" in
  i686 | x86_64)
    echo "$KELVO_WINDOWS_ARCH"
    why "${1:-}" "forced by KELVO_WINDOWS_ARCH"
    exit 0
    ;;
  "") ;;
  *) echo "KELVO_WINDOWS_ARCH must be i686 or x86_64, not '$KELVO_WINDOWS_ARCH'" >&2; exit 2 ;;
esac
# A static i386 ELF program of 96 bytes that only exits with status 42: no
# 32-bit libraries or compiler are needed to find out whether the kernel runs it.
# Kept in the project's build folder: a temporary folder may forbid running programs.
cd "$(dirname "$0")/.."
mkdir -p build
probe=$(mktemp build/i386-probe.XXXXXX)
trap 'rm -f "$probe"' EXIT
printf '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08'\
'\x34\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00\x00\x00\x00\x00'\
'\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08\x60\x00\x00\x00\x60\x00\x00\x00'\
'\x05\x00\x00\x00\x00\x10\x00\x00\xb8\x01\x00\x00\x00\xbb\x2a\x00\x00\x00\xcd\x80' >"$probe"
chmod +x "$probe"
status=0
out=$("$probe" 2>&1) || status=$?
if [ "$status" = 42 ]; then
  echo i686
  why "${1:-}" "this machine runs i386 programs"
else
  echo x86_64
  why "${1:-}" "this machine cannot run i386 programs (a 32-bit probe gave status $status${out:+: $out})"
fi
