#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in
# build/fuzz and runs each one for a bounded time, starting from its committed seeds. A crash or
# a broken property fails the run; the input is left in build/fuzz/crashes/<name>/ and belongs,
# once fixed, in tests/fuzz/regressions/<name>/ (replayed by every ctest run).
#   tests/fuzz/run.sh [name...]      FUZZ_SECONDS=60 per target by default
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${FUZZ_SECONDS:-60}
targets=("$@")
all=0
[ ${#targets[@]} -gt 0 ] || { targets=(url registry config log); all=1; }

# The fuzz preset: clang, libFuzzer's coverage on every target, the sanitizer runtime as a
# shared library (libsluice.so keeps --no-undefined).
cmake --preset fuzz >/dev/null
# The av plugin's RTSP reader too, where the build found FFmpeg for the plugin.
if [ $all = 1 ] && grep -q '^FFMPEG_FOUND:INTERNAL=1' build/fuzz/CMakeCache.txt; then
    targets+=(rtsp)
fi
cmake --build --preset fuzz -j "$(nproc)" --target "${targets[@]/#/fuzz_}"

status=0
for name in "${targets[@]}"; do
    work=build/fuzz/corpus/$name
    crashes=build/fuzz/crashes/$name
    mkdir -p "$work" "$crashes"
    log=build/fuzz/$name.log
    # One process, one worker: the duration does not depend on the number of cores.
    # libFuzzer pulls in libstdc++ ahead of the shared runtime; the order is harmless here.
    if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:verify_asan_link_order=0 UBSAN_OPTIONS=print_stacktrace=1 \
        "build/fuzz/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$crashes/" "$work" "tests/fuzz/corpus/$name" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "fuzz $name: ${runs:-?} executions in ${seconds}s, corpus $(ls "$work" | wc -l) inputs, no crash"
    else
        echo "fuzz $name: FAILED, see $log and $crashes/" >&2
        tail -40 "$log" >&2
        status=1
    fi
done
exit $status
