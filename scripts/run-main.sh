#!/usr/bin/env bash
# Builds Sluice and runs the main job: sluice-cat streams the testsrc plugin through the shipped
# config for three seconds, with progress on stderr and a summary at the end. Arguments, if any,
# replace sluice-cat's default ones: bash scripts/run-main.sh --null --frames 10 testsrc:demo
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset main >/dev/null
cmake --build --preset main -j "$(nproc)" >/dev/null
if [ $# -eq 0 ]; then
    set -- --null --duration 3 testsrc:demo
fi
exec build/main/bin/sluice-cat "$@"
