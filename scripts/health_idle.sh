#!/usr/bin/env bash
# Holds IDLE connections (default 1000) open to the health endpoint of a
# release dedicated server without sending a byte on them, then times PROBES
# (default 20) GET /health requests with curl, 50 ms apart, each on a new
# connection, while another IDLE silent connections keep arriving. Reports
# every probe's status and time, the slowest, how many connections the server
# holds, and how many of the first idle ones it had closed by the end. Uses
# the release build (build/release/bin/KavoEngine).
#   ./scripts/health_idle.sh [idle] [probes] [port]
set -euo pipefail
cd "$(dirname "$0")/.."
IDLE="${1:-1000}"
PROBES="${2:-20}"
PORT="${3:-18081}"
. scripts/lib/health_server.sh
ensure_release_engine
# Both ends of every idle connection live on this machine.
ulimit -n "$((IDLE + 256))"
start_health_server kavo-health-idle "$PORT" --port="$PORT" --health-port="$PORT"

# Server-side connections of the endpoint that are open right now.
held() { ss -Htn state established "( sport = :$PORT )" | wc -l; }

start=$(date +%s.%N)
idle=()
for _ in $(seq "$IDLE"); do
  exec {fd}<>"/dev/tcp/127.0.0.1/$PORT"
  idle+=("$fd")
done
echo "opened $IDLE idle connections in $(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }')s; the server holds $(held)"
# While the probes run, another IDLE silent connections keep arriving.
(
  more=()
  for _ in $(seq "$IDLE"); do
    exec {fd}<>"/dev/tcp/127.0.0.1/$PORT" || break
    more+=("$fd")
    sleep 0.001
  done
  sleep 60
) &
CHURN=$!

slowest=0
failed=0
for i in $(seq "$PROBES"); do
  read -r code seconds < <(curl -s -o /dev/null --max-time 30 -w '%{http_code} %{time_total}\n' "$URL/health" || true)
  echo "probe $i: HTTP $code in ${seconds}s"
  slowest=$(awk -v a="$slowest" -v b="$seconds" 'BEGIN { print (b > a) ? b : a }')
  if [ "$code" != "200" ]; then failed=1; fi
  sleep 0.05
done

echo "the server holds $(held) connections after the probes"
kill "$CHURN" 2>/dev/null || true
wait "$CHURN" 2>/dev/null || true

# A connection the server closed reads end-of-file at once.
closed=0
for fd in "${idle[@]}"; do
  rc=0
  read -r -t 0.01 -u "$fd" _ || rc=$?
  if [ "$rc" -eq 1 ]; then closed=$((closed + 1)); fi
done
echo "idle connections: $IDLE opened, $closed closed by the server; slowest probe ${slowest}s"
exit $failed
