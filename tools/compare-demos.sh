#!/usr/bin/env bash
# Converts the demo dump of every header model (and the WCHK1 generations of
# models 21 and 31) with two builds and compares their trees, return codes and
# execution logs (timestamps left out). For a change that must keep outputs.
# Usage: tools/compare-demos.sh <build dir before> <build dir after> [scratch dir]
set -euo pipefail
before=$(cd "$1" && pwd); after=$(cd "$2" && pwd); scratch=${3:-$(mktemp -d)}
mkdir -p "$scratch"
status=0
for demo in "1 5" "1 3" "1 1" "2 5" "2 3" "2 2" "2 1" "2 0" "3 0" "4 5" "3 0 wchk1" "4 5 wchk1"; do
  tag=$(echo "$demo" | tr ' ' '_')
  "$before/kelvo_make_demo" "$scratch/$tag.dmp" $demo >/dev/null
  for side in before after; do
    build=$before; [ "$side" = after ] && build=$after
    # Both convert into one directory, so that the paths in their logs agree.
    out="$scratch/$tag.$side"; run="$scratch/out"; rm -rf "$out" "$run"
    set +e
    "$build/kelvotool" -i "$scratch/$tag.dmp" -d "$run" -nodisp -log "$out.log" >/dev/null 2>"$out.err"
    echo "exit $?" >"$out.exit"
    set -e
    mv "$run" "$out"
    # Each log line begins with its time.
    sed -E 's/^[0-9\/: .-]+//' "$out.log" >"$out.lines"
  done
  if diff -rq "$scratch/$tag.before" "$scratch/$tag.after" >/dev/null && cmp -s "$scratch/$tag.before.exit" "$scratch/$tag.after.exit" &&
     cmp -s "$scratch/$tag.before.lines" "$scratch/$tag.after.lines"; then
    echo "same: $demo"
  else
    echo "DIFFERENT: $demo ($scratch/$tag.*)"; status=1
  fi
done
exit $status
