#!/usr/bin/env bash
# Builds Sluice and runs the main job: the example client opens a stream of the example plugin
# through a real config file.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/main -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF >/dev/null
cmake --build build/main -j "$(nproc)"
cd build/main/examples
./sluice-example "${1:-example:hello}"
