#!/usr/bin/env bash
# Builds Sluice and runs the whole test suite: a warnings-as-errors build, the suite again under
# AddressSanitizer with UndefinedBehaviorSanitizer, and the concurrency tests under
# ThreadSanitizer. Each build has its own folder under build/.
#   scripts/test.sh            all three
#   scripts/test.sh plain      one of: plain, asan, tsan
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)
san_flags_asan="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
san_flags_tsan="-fsanitize=thread -fno-omit-frame-pointer"

configure_and_build() {  # dir, extra cmake args...
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DSLUICE_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j "$jobs"
}

run_plain() {
    configure_and_build build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo
    ctest --test-dir build/test --output-on-failure -j "$jobs"
}

run_asan() {
    configure_and_build build/asan -DCMAKE_BUILD_TYPE=Debug \
        "-DCMAKE_C_FLAGS=$san_flags_asan" "-DCMAKE_CXX_FLAGS=$san_flags_asan" \
        "-DCMAKE_SHARED_LINKER_FLAGS=$san_flags_asan" "-DCMAKE_MODULE_LINKER_FLAGS=$san_flags_asan" \
        "-DCMAKE_EXE_LINKER_FLAGS=$san_flags_asan"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build/asan --output-on-failure -j "$jobs" -LE nosan
}

run_tsan() {
    configure_and_build build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_C_FLAGS=$san_flags_tsan" "-DCMAKE_CXX_FLAGS=$san_flags_tsan" \
        "-DCMAKE_SHARED_LINKER_FLAGS=$san_flags_tsan" "-DCMAKE_MODULE_LINKER_FLAGS=$san_flags_tsan" \
        "-DCMAKE_EXE_LINKER_FLAGS=$san_flags_tsan"
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
        ctest --test-dir build/tsan --output-on-failure -j "$jobs" -L concurrency
}

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(plain asan tsan)
for stage in "${stages[@]}"; do
    echo "== $stage" >&2
    "run_$stage"
done
