#!/usr/bin/env bash
# Installs what is needed, builds the game and runs it: in a window when a
# display is present, otherwise as a headless engine. Extra arguments are
# passed to the executable.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVO_BUILD_TESTS=OFF >/dev/null
cmake --build build/release
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/kavo-runtime-XXXXXX)}"
# Orlith Hold opens unless the arguments name another project or a pak.
project=(--project=projects/OrlithHold/OrlithHold.kavoproj)
for arg in "$@"; do
  case "$arg" in --project=*|--pak=*) project=() ;; esac
done
if [ -n "${DISPLAY:-}" ]; then
  exec build/release/bin/KavoEngine "${project[@]}" "$@"
else
  exec build/release/bin/KavoEngine --headless "${project[@]}" "$@"
fi
