#!/usr/bin/env bash
# Loads the health endpoint of a dedicated server with 200 concurrent
# connections for 10 s per route (wrk on loopback) and reports the requests
# per second, any failed request, and the server's simulation tick rate while
# under load. Uses the release build (build/release/bin/KavoEngine).
#   ./scripts/health_load.sh [port]
set -euo pipefail
cd "$(dirname "$0")/.."
PORT="${1:-18080}"
EXE="build/release/bin/KavoEngine"
if [ ! -x "$EXE" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVO_BUILD_TESTS=OFF >/dev/null
  cmake --build build/release --target KavoEngine
fi
RUN_DIR="$(mktemp -d /tmp/kavo-health-load-XXXXXX)"
cp "$EXE" "$RUN_DIR/KavoEngine"
"$RUN_DIR/KavoEngine" --server --health-port="$PORT" --health-bind=127.0.0.1 >"$RUN_DIR/stdout.txt" 2>&1 &
SERVER=$!
cleanup() {
  kill "$SERVER" 2>/dev/null || true
  wait "$SERVER" 2>/dev/null || true
  rm -rf "$RUN_DIR"
}
trap cleanup EXIT

URL="http://127.0.0.1:$PORT"
for _ in $(seq 100); do
  curl -fs "$URL/health" >/dev/null && break
  sleep 0.1
done
curl -fs "$URL/health" >/dev/null || { echo "health endpoint did not come up" >&2; exit 1; }

failed=0
for route in /health /status /metrics; do
  ticks0=$(curl -fs "$URL/status" | jq '.loop.ticks')
  t0=$(date +%s.%N)
  out=$(wrk -t2 -c200 -d10s "$URL$route")
  t1=$(date +%s.%N)
  ticks1=$(curl -fs "$URL/status" | jq '.loop.ticks')
  rps=$(awk '/Requests\/sec/ { print $2 }' <<<"$out")
  total=$(awk '/requests in/ { print $1 }' <<<"$out")
  errors=$(grep -E "Socket errors|Non-2xx" <<<"$out" || true)
  tickrate=$(awk -v a="$ticks0" -v b="$ticks1" -v s="$t0" -v e="$t1" 'BEGIN { printf "%.1f", (b - a) / (e - s) }')
  echo "$route: $total requests, $rps requests/s, server ticks/s under load $tickrate${errors:+, FAILURES: $errors}"
  if [ -n "$errors" ]; then failed=1; fi
done
exit $failed
