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
EXE="build/release/bin/KavoEngine"
if [ ! -x "$EXE" ]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVO_BUILD_TESTS=OFF >/dev/null
  cmake --build build/release --target KavoEngine
fi
# Both ends of every idle connection live on this machine.
ulimit -n "$((IDLE + 256))"
RUN_DIR="$(mktemp -d /tmp/kavo-health-idle-XXXXXX)"
cp "$EXE" "$RUN_DIR/KavoEngine"
"$RUN_DIR/KavoEngine" --server --port="$PORT" --health-port="$PORT" >"$RUN_DIR/stdout.txt" 2>&1 &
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
