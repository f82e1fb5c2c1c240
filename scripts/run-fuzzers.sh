#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz) and runs each one for
# SECONDS (default 60) from a scratch copy of its seed corpus, up to nproc at
# a time. Fails when any target crashes, leaks, times out or cannot start.
#   scripts/run-fuzzers.sh [SECONDS]
# Crash inputs are kept in build-fuzz/fuzz-runs/<target>/; the repository's
# corpus is never written to.
# Longer runs: scripts/run-fuzzers.sh 3600, or one target by hand from a
# scratch copy of its corpus:
#   cp -r tests/fuzz/corpus/fuzz_frame_stream /tmp/fs
#   build-fuzz/tests/fuzz/fuzz_frame_stream -max_total_time=3600 -timeout=25 /tmp/fs
# Reproduce a crash: build-fuzz/tests/fuzz/<target> <crash file>.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[[ $seconds =~ ^[0-9]+$ ]] || { echo "usage: $0 [SECONDS]" >&2; exit 2; }

"$root/scripts/install-deps.sh" --fuzz

build="$root/build-fuzz"
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -DCHAT_FUZZ=ON -DCHAT_POW_VECTOR_KERNELS=OFF -DCHAT_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzzers -j"$(nproc)" >/dev/null

mapfile -t targets < <(find "$build/tests/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -executable -printf '%f\n' | sort)
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets were built" >&2; exit 1; }

runs="$build/fuzz-runs"
rm -rf "$runs"
mkdir -p "$runs"

run_one() {  # target: runs it and leaves its exit code in rc
    local t=$1 dir="$runs/$1"
    mkdir -p "$dir/corpus" "$dir/crashes"
    cp -r "$root/tests/fuzz/corpus/$t/." "$dir/corpus/" 2>/dev/null || true
    local rc=0
    # -timeout catches a single input that hangs (the dialogue must end);
    # the outer timeout bounds the whole run.
    timeout --kill-after=30 $((seconds + 120)) \
        "$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$dir/crashes/" "$dir/corpus" >"$dir/log" 2>&1 || rc=$?
    echo "$rc" >"$dir/rc"
}

jobs=$(nproc)
for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_one "$t" &
done
wait

failed=0
printf '%-20s %-7s %10s %12s %8s\n' target result runs "execs/s" seconds
for t in "${targets[@]}"; do
    dir="$runs/$t"
    rc=$(cat "$dir/rc" 2>/dev/null || echo 1)
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
    result=ok
    if [ "$rc" -ne 0 ]; then
        result=FAILED
        failed=1
    fi
    printf '%-20s %-7s %10s %12s %8s\n' "$t" "$result" "${execs:-?}" "${rate:-?}" "$seconds"
done
if [ "$failed" -ne 0 ]; then
    for t in "${targets[@]}"; do
        [ "$(cat "$runs/$t/rc" 2>/dev/null || echo 1)" -eq 0 ] && continue
        echo "=== $t (log $runs/$t/log, inputs in $runs/$t/crashes/)"
        grep -E -A25 'ERROR|check failed|deadly signal|timeout' "$runs/$t/log" | head -40
    done
fi
exit $failed
