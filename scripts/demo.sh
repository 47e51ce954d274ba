#!/usr/bin/env bash
# Builds the plug-in and its host and runs the host's main job (`calhost demo`) on a fresh data
# folder: a calendar with a few rules, committed, its groups described and this month printed.
# With "serve" it then seeds the demo repository into the same folder and serves the web console
# on 127.0.0.1:PORT (PORT from CALHOST_PORT, default 8080) until Ctrl-C: open the address it
# prints (http://127.0.0.1:PORT/console/adm/?token=...), which logs the browser on. "serve DIR"
# with a folder that already holds a repository serves it as it is, without the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCAL_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target calhost calendarplugin >/dev/null
serve=""
if [ "${1:-}" = "serve" ]; then serve=1; shift; fi
data="${1:-$(mktemp -d /tmp/calhost-demo-XXXXXX)}"
if [ -z "$serve" ] || [ ! -f "$data/repository.db" ]; then
  ./build-release/bin/calhost --data "$data" demo
fi
if [ -n "$serve" ]; then
  ./build-release/bin/calhost --data "$data" seed >/dev/null
  echo "Open the address on the next line in a browser on this machine (it logs the browser on):"
  exec ./build-release/bin/calhost --data "$data" serve --port "${CALHOST_PORT:-8080}"
fi
echo "calhost is $(pwd)/build-release/bin/calhost; on this data: build-release/bin/calhost --data $data list"
echo "To open the web console on this data: bash scripts/demo.sh serve $data"
