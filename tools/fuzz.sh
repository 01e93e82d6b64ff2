#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan) in build-fuzz
# and runs each of them, one after the other, for the given number of seconds.
# Usage: tools/fuzz.sh <seconds-per-target> [target...]
#   CI:    tools/fuzz.sh 10        (about half a minute of fuzzing in all)
#   Soak:  tools/fuzz.sh 600
# The corpus of each target grows in build-fuzz/corpus/<target> across runs and
# is seeded each run from the test builders (build-fuzz/seeds/<target>).
# A crash, leak, timeout or out-of-memory leaves its reproducer in
# build-fuzz/artifacts/<target>/ and makes the script fail.
# The targets write their scratch files below /dev/shm when it is a tmpfs
# (KELVO_FUZZ_SCRATCH=<dir> chooses another parent).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 1 ] || ! [[ "$1" =~ ^[0-9]+$ ]]; then
    echo "usage: $0 <seconds-per-target> [target...]" >&2
    exit 2
fi
seconds=$1
shift

dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELVO_FUZZ=ON -DKELVO_SANITIZE=ON -DKELVO_TESTS=OFF -DKELVO_BENCH=OFF >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for src in tests/fuzz/*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for t in "${targets[@]}"; do
    corpus="$dir/corpus/$t" seeds="$dir/seeds/$t" artifacts="$dir/artifacts/$t"
    rm -rf "$seeds"
    mkdir -p "$corpus" "$seeds" "$artifacts"
    KELVO_FUZZ_SEEDS="$seeds" "$dir/$t"
    echo "== $t: ${seconds}s"
    # SM dump inputs hold whole tables and images (in holes): larger inputs.
    max_len=65536
    if [ "$t" = fuzz_config ]; then max_len=1048576; fi
    # One process at a time (-jobs/-workers left at 1): the machine is shared.
    if ! "$dir/$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len="$max_len" \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "$seeds" \
        >"$dir/$t.log" 2>&1; then
        status=1
        echo "!! $t failed; see $dir/$t.log and $artifacts/" >&2
        tail -n 40 "$dir/$t.log" >&2
    else
        grep -E '^stat::(number_of_executed_units|peak_rss_mb)|^#[0-9]+.*DONE' "$dir/$t.log" || true
    fi
done
exit $status
