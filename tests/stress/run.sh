#!/usr/bin/env bash
# The long runs of the stress tools, for CI and for anyone who wants longer:
#   tests/stress/run.sh tsan       sluice-stress under ThreadSanitizer (STRESS_SECONDS, default 30;
#                                  STRESS_THREADS 8, STRESS_CHURNERS 3)
#   tests/stress/run.sh valgrind   sluice-cycles under valgrind memcheck (CYCLES, default 2000)
# With no argument, both. Each has its own build folder under build/.
set -euo pipefail
cd "$(dirname "$0")/../.."

jobs=$(nproc)

build() {  # dir, target, extra cmake args...
    local dir=$1 target=$2
    shift 2
    cmake -S . -B "$dir" -G Ninja -DSLUICE_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs" --target "$target"
}

run_tsan() {
    local flags="-fsanitize=thread -fno-omit-frame-pointer"
    build build/stress-tsan sluice-stress -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_C_FLAGS=$flags" "-DCMAKE_CXX_FLAGS=$flags" \
        "-DCMAKE_SHARED_LINKER_FLAGS=$flags" "-DCMAKE_MODULE_LINKER_FLAGS=$flags" \
        "-DCMAKE_EXE_LINKER_FLAGS=$flags"
    # A fixed number of threads for a fixed time: the same load on 2 cores as on 15.
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        build/stress-tsan/tests/stress/sluice-stress --seconds "${STRESS_SECONDS:-30}" \
        --threads "${STRESS_THREADS:-8}" --churners "${STRESS_CHURNERS:-3}"
}

run_valgrind() {
    build build/cycles sluice-cycles -DCMAKE_BUILD_TYPE=RelWithDebInfo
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
