#!/usr/bin/env bash
# The long runs of the stress tools, for CI and for anyone who wants longer:
#   tests/stress/run.sh tsan       sluice-stress under ThreadSanitizer (STRESS_SECONDS, default 30;
#                                  STRESS_THREADS 8, STRESS_CHURNERS 3)
#   tests/stress/run.sh valgrind   sluice-cycles under valgrind memcheck (CYCLES, default 2000)
# With no argument, both. Each is a preset of CMakePresets.json with its own build folder
# (build/stress-tsan, build/cycles).
set -euo pipefail
cd "$(dirname "$0")/../.."

jobs=$(nproc)

build() {  # preset: configures and builds the preset's one tool
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
}

run_tsan() {
    build stress-tsan
    # A fixed number of threads for a fixed time: the same load on 2 cores as on 15.
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        build/stress-tsan/tests/stress/sluice-stress --seconds "${STRESS_SECONDS:-30}" \
        --threads "${STRESS_THREADS:-8}" --churners "${STRESS_CHURNERS:-3}"
}

run_valgrind() {
    build cycles
    valgrind --tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect \
        --errors-for-leak-kinds=definite,indirect --error-exitcode=1 --quiet \
        build/cycles/tests/stress/sluice-cycles --cycles "${CYCLES:-2000}"
}

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(tsan valgrind)
for stage in "${stages[@]}"; do
    echo "== stress $stage" >&2
    "run_$stage"
done
