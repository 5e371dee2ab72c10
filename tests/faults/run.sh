#!/usr/bin/env bash
# The fault-injection build: clang with AddressSanitizer (LeakSanitizer included) and
# UndefinedBehaviorSanitizer, in build/faults. Runs the allocation-failure tests (the library
# alone, then the whole stack), the hostile-plugin tests (in process and as real libraries) and
# the broken and hostile config files and libraries, and prints how many failure points were
# injected. (The gcc stages of scripts/test.sh run the same tests too.)
set -euo pipefail
cd "$(dirname "$0")/../.."

# The faults preset: clang, the sanitizer runtime as a shared library (libsluice.so keeps
# --no-undefined), Debug.
cmake --preset faults >/dev/null
tests=(sluice_allocation_fault_tests sluice_real_stack_fault_tests sluice_hostile_plugin_tests
    sluice_hostile_library_tests sluice_hostile_config_tests)
cmake --build --preset faults -j "$(nproc)" --target "${tests[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for test in "${tests[@]}"; do
    log=build/faults/$test.log
    if ! "build/faults/tests/faults/$test" >"$log" 2>&1; then
        echo "faults: $test FAILED" >&2
        tail -60 "$log" >&2
        exit 1
    fi
    echo "faults: $test: $(grep -E '^\[  PASSED  \]' "$log")"
    grep -h "failure points injected" "$log" || true
done
