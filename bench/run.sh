#!/usr/bin/env bash
# Builds Sluice and its benchmarks with optimisation on, counts instructions under callgrind,
# runs every benchmark case and prints one table: each figure, its baseline, the ratio and the
# goal. Extra arguments go to Google Benchmark (e.g. --benchmark_filter=StartUp). The
# framework's own output is kept in build-bench/bench/benchmark-output.txt: the bench preset's
# tree sits beside build/, not in it, where a build tree of one's own (cmake -B build) has a
# bench/ folder of its own.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

build=build-bench
out=$build/bench
# The bench preset: Release, no tests, the benchmarks on.
cmake --preset bench >/dev/null
if ! cmake --build --preset bench -j "$(nproc)" >"$build/build-output.txt" 2>&1; then
    cat "$build/build-output.txt" >&2
    exit 1
fi

# Without valgrind the table still comes, with its instruction rows marked as not counted.
counts=$out/instructions.txt
rm -f "$counts"
if [ -x "$out/sluice-bench-instructions" ]; then
    echo "bench: counting instructions under callgrind" >&2
    bash bench/callgrind.sh "$out/sluice-bench-instructions" "$counts" ||
        echo "bench: instruction counts failed; the table goes on without them" >&2
fi

# Five repetitions in random order, so that a slow stretch of a shared machine lands on
# different cases instead of on one side of a pair; the table takes each case's best.
echo "bench: running the benchmarks (about two minutes)" >&2
if ! "$out/sluice-bench" --instructions="$counts" \
    --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.2 "$@" 2>"$out/benchmark-output.txt"; then
    tail -20 "$out/benchmark-output.txt" >&2
    exit 1
fi
