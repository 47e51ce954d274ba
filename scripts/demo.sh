#!/usr/bin/env bash
# Builds the plug-in and its host and runs the host's main job (`calhost demo`) on a fresh data
# folder: a calendar with a few rules, committed, its groups described and this month printed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCAL_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target calhost calendarplugin >/dev/null
data="${1:-$(mktemp -d /tmp/calhost-demo-XXXXXX)}"
./build-release/bin/calhost --data "$data" demo
