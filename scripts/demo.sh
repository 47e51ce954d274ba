#!/usr/bin/env bash
# Builds the plug-in and its host and runs the host's main job (`calhost demo`) on a fresh data
# folder: a calendar with a few rules, committed, its groups described and this month printed.
# With "serve" it then seeds the demo repository into the same folder and serves the web console
# on 127.0.0.1:PORT (PORT from CALHOST_PORT, default 8080) until Ctrl-C: open the address it
# prints (http://127.0.0.1:PORT/console/adm/?token=...), which logs the browser on. "serve DIR"
# with a folder that already holds a repository serves it as it is, without the demo. Serving, it
# names its data folder and the command that serves that folder again, before it serves and once
# calhost has stopped.
# CALHOST_BIN=PATH runs that calhost (built already, its plug-in library beside it) instead of
# installing and building one in build-release/.
set -euo pipefail
script="$0"
caller="$PWD"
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
if [ -n "${CALHOST_BIN:-}" ]; then
  calhost="$CALHOST_BIN"
  case "$calhost" in /*) ;; *) calhost="$caller/$calhost" ;; esac
else
  bash scripts/install-deps.sh
  cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DCAL_TESTS=OFF >/dev/null
  cmake --build build-release -j"$(nproc)" --target calhost calendarplugin >/dev/null
  calhost="$(pwd)/build-release/bin/calhost"
fi
# A folder named on the command line is where the caller is, not where this script works.
data="${1:-$(mktemp -d /tmp/calhost-demo-XXXXXX)}"
case "$data" in /*) ;; *) data="$caller/$data" ;; esac
if [ -z "$serve" ] || [ ! -f "$data/repository.db" ]; then
  "$calhost" --data "$data" demo
fi
again="bash $(printf '%q serve %q' "$script" "$data")"
if [ -n "$serve" ]; then
  "$calhost" --data "$data" seed >/dev/null
  echo "The console serves the data folder $data; to serve it again later, with what was saved in it: $again"
  echo "Open the address on the next line in a browser on this machine (it logs the browser on):"
  # calhost runs beside this script, which waits to say where the data is once it has stopped. A
  # job started this way ignores Ctrl-C, so Ctrl-C or SIGTERM to the script reaches calhost as
  # SIGTERM, which stops it alike (a second one at once).
  "$calhost" --data "$data" serve --port "$port" &
  child=$!
  trap 'kill -TERM "$child" 2>/dev/null || true' INT TERM
  # A wait that a signal cut short waits again; the last one gives calhost's exit status.
  while kill -0 "$child" 2>/dev/null; do wait "$child" || true; done
  status=0
  wait "$child" || status=$?
  trap - INT TERM
  echo "calhost has stopped. The data folder $data keeps what the console saved; to serve it again: $again"
  exit "$status"
fi
echo "calhost is $calhost; on this data: $(printf '%q --data %q list' "$calhost" "$data")"
echo "To open the web console on this data: $again"
