#!/usr/bin/env bash
# Builds the plug-in and its host and runs the host's main job (`calhost demo`) on a fresh data
# folder: a calendar with a few rules, committed, its groups described and this month printed.
# With "serve" it then seeds the demo repository into the same folder and serves the web console
# on 127.0.0.1:PORT (PORT from CALHOST_PORT, default 8080) until Ctrl-C: open the address it
# prints (http://127.0.0.1:PORT/console/adm/?token=...), which logs the browser on. "serve DIR"
# with a folder that already holds a repository serves it as it is, without the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
serve=""
if [ "${1:-}" = "serve" ]; then serve=1; shift; fi
port="${CALHOST_PORT:-8080}"
if [ -n "$serve" ]; then
  # The port is looked at before anything is built or seeded: a busy one leaves the folder as it was.
  case "$port" in
    ''|*[!0-9]*) echo "demo.sh: CALHOST_PORT='$port' is no port (0 to 65535)" >&2; exit 2 ;;
  esac
  if [ "${#port}" -gt 5 ] || [ "$port" -gt 65535 ]; then
    echo "demo.sh: CALHOST_PORT=$port is no port (0 to 65535)" >&2; exit 2
  fi
  if [ "$port" != 0 ]; then
    for host in 127.0.0.1 ::1; do
      if (exec 3<>"/dev/tcp/$host/$port") 2>/dev/null; then
        echo "demo.sh: port $port is in use on $host; set CALHOST_PORT to a free port (or 0 for any)" >&2
        exit 1
      fi
    done
  fi
fi
bash scripts/install-deps.sh
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCAL_TESTS=OFF >/dev/null
cmake --build build-release -j"$(nproc)" --target calhost calendarplugin >/dev/null
data="${1:-$(mktemp -d /tmp/calhost-demo-XXXXXX)}"
if [ -z "$serve" ] || [ ! -f "$data/repository.db" ]; then
  ./build-release/bin/calhost --data "$data" demo
fi
if [ -n "$serve" ]; then
  ./build-release/bin/calhost --data "$data" seed >/dev/null
  echo "Open the address on the next line in a browser on this machine (it logs the browser on):"
  exec ./build-release/bin/calhost --data "$data" serve --port "$port"
fi
echo "calhost is $(pwd)/build-release/bin/calhost; on this data: build-release/bin/calhost --data $data list"
echo "To open the web console on this data: bash scripts/demo.sh serve $data"
