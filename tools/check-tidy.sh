#!/usr/bin/env bash
# Fails when clang-tidy (with the repository's .clang-tidy) finds anything in
# the C++ sources of src/ and the headers they include from there. The files
# are those the plain build compiles (build/compile_commands.json, made by
# configuring build/ as tools/test.sh does); the other systems' files
# (PlatformWin32.cpp, ExtLib_tarWin32.cpp, FastInflaterNone.cpp) are not in it.
# Usage: tools/check-tidy.sh [file...]   (default: every such file of src/)
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --tidy
tidy=clang-tidy-14
command -v "$tidy" >/dev/null || tidy=clang-tidy
# Configuring is enough: no source of src/ is generated.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DKELVO_WERROR=ON >/dev/null
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mapfile -t files < <(python3 -c '
import json, os
root = os.getcwd() + "/src/"
names = {e["file"] for e in json.load(open("build/compile_commands.json"))}
print("\n".join(sorted(n for n in names if n.startswith(root))))')
fi
# -w: the compiler's own warnings are the GCC -Werror build's to report, and
# that build's GCC-only options mean nothing to clang. The counts of findings
# left out (system headers) that clang-tidy prints are dropped.
if ! printf '%s\n' "${files[@]}" |
  xargs -P "$(nproc)" -n 4 "$tidy" -p build --quiet --extra-arg=-w --warnings-as-errors='*' 2>&1 |
  { grep -vE '^[0-9]+ (warnings?|errors?)( and [0-9]+ errors?)? generated\.$' || true; }; then
  echo "check-tidy: findings above (fix them, or say in .clang-tidy why a check is off)" >&2
  exit 1
fi
echo "check-tidy: ${#files[@]} files of src/ clean"
