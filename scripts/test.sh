#!/usr/bin/env bash
# Installs what is needed, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVO_SANITIZE=ON -DKAVO_BUILD_BENCH=OFF >/dev/null
cmake --build build/test
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/kavo-runtime-XXXXXX)}"
# One "cpu" slot per core: a test that keeps a core busy holds one, and the
# few that mostly wait on the clock (tests/CMakeLists.txt, KAVO_WAITING_TESTS)
# hold none, so up to half as many of them again run beside the busy ones.
cores="$(nproc)"
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpu": [{"id": "0", "slots": %d}]}]}\n' "$cores" \
  >build/test/cpu-slots.json
ctest --test-dir build/test -j"$((cores + (cores + 1) / 2))" --resource-spec-file "$PWD/build/test/cpu-slots.json" \
  --output-on-failure --timeout 600
