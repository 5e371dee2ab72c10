#!/usr/bin/env bash
# Builds Sluice and its benchmarks with optimisation on, makes the media of the av cases, counts
# instructions under callgrind, runs every benchmark case and prints one table: each figure (the
# median of its repetitions) with its spread, its baseline, the ratio and the goal; then draws
# the plots into docs/. Extra arguments go to Google Benchmark (e.g.
# --benchmark_filter=StartUp). The framework's own output is kept in
# build-bench/bench/benchmark-output.txt, the table in build-bench/bench/table.md: the bench
# preset's tree sits beside build/, not in it, where a build tree of one's own (cmake -B build)
# has a bench/ folder of its own.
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

# The av cases' clips, made once (bench/media.sh keeps what it made before).
echo "bench: making the media of the av cases" >&2
bash bench/media.sh "$out/media"

# Without valgrind the table still comes, with its instruction rows marked as not counted.
counts=$out/instructions.txt
rm -f "$counts"
if [ -x "$out/sluice-bench-instructions" ]; then
    echo "bench: counting instructions under callgrind" >&2
    bash bench/callgrind.sh "$out/sluice-bench-instructions" "$counts" ||
        echo "bench: instruction counts failed; the table goes on without them" >&2
fi

# Five repetitions in random order (three for the cases that run processes for seconds, which
# set their own), so that a slow stretch of a shared machine lands on different cases instead
# of on one side of a pair; the table takes each case's median.
echo "bench: running the benchmarks (about fifteen minutes)" >&2
rm -rf "$out/plots" "$out/cases/latency"
if ! "$out/sluice-bench" --instructions="$counts" --plots="$out/plots" \
    --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.2 "$@" 2>"$out/benchmark-output.txt" | tee "$out/table.md"; then
    tail -20 "$out/benchmark-output.txt" >&2
    exit 1
fi

# The plots of docs/performance.md, from this run's data.
if command -v gnuplot >/dev/null && [ -f "$out/plots/threads.dat" ]; then
    echo "bench: drawing the plots into docs/" >&2
    gnuplot -e "data='$out/plots'; out='docs'" bench/plots/threads.gp
    gnuplot -e "data='$out/plots'; out='docs'" bench/plots/memory.gp
    if [ -d "$out/cases/latency" ]; then
        for transport in tcp udp; do
            gnuplot -e "samples='$out/cases/latency'; out='docs'; transport='$transport'" \
                bench/plots/latency.gp
        done
    fi
fi
