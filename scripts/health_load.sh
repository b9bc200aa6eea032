#!/usr/bin/env bash
# Loads the health endpoint of a dedicated server with 200 concurrent
# connections for 10 s per route (wrk on loopback) and reports the requests
# per second, any failed request, and the server's simulation tick rate while
# under load. Uses the release build (build/release/bin/KavoEngine).
#   ./scripts/health_load.sh [port]
set -euo pipefail
cd "$(dirname "$0")/.."
PORT="${1:-18080}"
. scripts/lib/health_server.sh
ensure_release_engine
start_health_server kavo-health-load "$PORT" --health-port="$PORT" --health-bind=127.0.0.1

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
