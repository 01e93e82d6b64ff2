#!/usr/bin/env bash
# Builds the converter and its tests and runs them.
# Usage: tools/test.sh [--sanitize | --tsan | --quick]
#   --sanitize: AddressSanitizer + UBSan build in build-asan, every test
#   --tsan:     ThreadSanitizer build in build-tsan, the tests labelled tsan
#   --quick:    the plain build without the tests labelled slow, while
#               developing (CI runs them all)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
# The plain build is the one that holds the code to -Werror; the sanitizer
# builds check behaviour.
dir=build; extra=(-DKELVO_WERROR=ON); select=()
case "${1:-}" in
  --sanitize) dir=build-asan; extra=(-DKELVO_SANITIZE=ON -DKELVO_BENCH=OFF) ;;
  --tsan) dir=build-tsan; extra=(-DKELVO_TSAN=ON -DKELVO_BENCH=OFF); select=(-L tsan) ;;
  --quick) select=(-LE slow) ;;
esac
# compile_commands.json: for clang-tidy (tools/check-tidy.sh) and editors.
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${extra[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
(cd "$dir" && ctest --output-on-failure -j"$(nproc)" --timeout 600 "${select[@]}")
