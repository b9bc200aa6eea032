# Sourced by the health_* scripts, from the repository root: a release
# dedicated server that lives as long as the calling script.
#   ensure_release_engine
# Sets EXE to the release executable, building it first if there is none.
#   start_health_server <folder-name> <port> <server arguments...>
# Runs a copy of EXE with --server and the arguments from a fresh folder
# under /tmp, stops it and removes the folder when the script exits, and
# returns once GET /health answers on 127.0.0.1:<port> (or exits the script
# if it never does). Sets SERVER (its pid), RUN_DIR and URL.

ensure_release_engine() {
  EXE="build/release/bin/KavoEngine"
  if [ ! -x "$EXE" ]; then
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVO_BUILD_TESTS=OFF >/dev/null
    cmake --build build/release --target KavoEngine
  fi
}

cleanup() {
  kill "$SERVER" 2>/dev/null || true
  wait "$SERVER" 2>/dev/null || true
  rm -rf "$RUN_DIR"
}

start_health_server() {
  local name="$1" port="$2"
  shift 2
  RUN_DIR="$(mktemp -d "/tmp/$name-XXXXXX")"
  cp "$EXE" "$RUN_DIR/KavoEngine"
  "$RUN_DIR/KavoEngine" --server "$@" >"$RUN_DIR/stdout.txt" 2>&1 &
  SERVER=$!
  trap cleanup EXIT

  URL="http://127.0.0.1:$port"
  for _ in $(seq 100); do
    curl -fs "$URL/health" >/dev/null && break
    sleep 0.1
  done
  curl -fs "$URL/health" >/dev/null || { echo "health endpoint did not come up" >&2; exit 1; }
}
