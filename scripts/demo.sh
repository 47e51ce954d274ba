#!/usr/bin/env bash
# Builds the plug-in and its host and runs the host's main job on a fresh data folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCAL_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target calhost calendarplugin
data="${1:-./calhost-data}"
./build-release/bin/calhost --data "$data" register
./build-release/bin/calhost --data "$data" registry
