#!/bin/sh
# Fails when a source folder of src/ includes one above it. From the ground
# up: common, extlib, dump, config, app (the library), tool (kelvotool). A
# folder may include its own and those below; includes are rooted at src/
# ("common/Diagnostics.h"), so the folder is the include's first part.
set -eu
cd "$(dirname "$0")/.."
rank() {
    case "$1" in
    common) echo 0 ;;
    extlib) echo 1 ;;
    dump) echo 2 ;;
    config) echo 3 ;;
    app) echo 4 ;;
    tool) echo 5 ;;
    *) echo -1 ;;
    esac
}
bad=0
for dir in common extlib dump config app tool; do
    here=$(rank "$dir")
    # Each project include of the folder's files: file, then the folder it names.
    found=$(grep -Hn '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "src/$dir"/* 2>/dev/null |
        sed -n 's/^\([^:]*:[0-9]*\):.*#[[:space:]]*include[[:space:]]*"\([^"/]*\)\/.*".*/\1 \2/p') || true
    [ -n "$found" ] || continue
    while read -r place folder; do
        there=$(rank "$folder")
        if [ "$there" -gt "$here" ]; then
            echo "check-layers: $place: src/$dir includes src/$folder, which stands above it" >&2
            bad=1
        fi
    done <<EOF
$found
EOF
done
# A bare or relative project include hides its folder.
if grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"\.\./' src/*/* >&2; then
    echo "check-layers: the includes above climb out of their folder; root them at src/ (\"common/...\")" >&2
    bad=1
fi
[ "$bad" -eq 0 ] || exit 1
echo "check-layers: every folder of src/ includes only its own and those below it"
