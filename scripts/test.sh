#!/usr/bin/env bash
# Builds Sluice and runs the whole test suite: a warnings-as-errors build, the suite again under
# AddressSanitizer with UndefinedBehaviorSanitizer, and the ThreadSanitizer tests (label tsan)
# under ThreadSanitizer. Each stage is a preset of CMakePresets.json, with its own folder under
# build/ (build/test, build/asan, build/tsan). The Windows stage, mingw (build/mingw), cross-builds
# with mingw-w64 and runs the suite under Wine; it is asked for by name.
#   scripts/test.sh            plain, asan and tsan
#   scripts/test.sh plain      one of: plain, asan, tsan, mingw
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

jobs=$(nproc)

run_stage() {  # preset
    cmake --preset "$1" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
    ctest --preset "$1" -j "$jobs"
}

stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(plain asan tsan)
for stage in "${stages[@]}"; do
    case $stage in
        plain | asan | tsan | mingw) ;;
        *)
            echo "test.sh: no stage '$stage'; the stages are plain, asan, tsan and mingw" >&2
            exit 2
            ;;
    esac
    echo "== $stage" >&2
    run_stage "$stage"
done
