#!/bin/sh
# Fails when a C++ source differs from what clang-format (with the repository's
# .clang-format) makes of it. Fix with: clang-format -i <files>
set -eu
cd "$(dirname "$0")/.."
tools/install-deps.sh
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "check-format: all C++ sources formatted"
