#!/usr/bin/env bash
# Builds the client and the server (only they: the tests and benchmarks are built by the test
# command, scripts/test.sh), starts a local zarnik-server and then the client.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZARNIK_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
bash "$root/scripts/deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$jobs" --target zarnik-client zarnik-server
bin="$build/bin"

server_pid=""
cleanup() { [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true; }
trap cleanup EXIT

if (exec 3<>/dev/tcp/127.0.0.1/2009) 2>/dev/null; then
  echo "zarnik-server: порт 2009 уже занят, используем работающий сервер"
else
  log=$(mktemp -t zarnik-server.XXXXXX.log)
  # Only this machine reaches a server on 127.0.0.1, so its file relay would serve nobody and
  # would take UDP 1000 from the client beside it: the local server runs without it.
  "$bin/zarnik-server" --listen 127.0.0.1 --port 2009 --file-port 0 </dev/null >"$log" 2>&1 &
  server_pid=$!
  for _ in $(seq 50); do
    grep -q 'listening on' "$log" 2>/dev/null && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! kill -0 "$server_pid" 2>/dev/null; then
    cat "$log" >&2
    server_pid=""
    echo "zarnik-server не запустился (см. выше); клиент всё равно запускается." >&2
  fi
fi
"$bin/zarnik-client"
