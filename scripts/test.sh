#!/usr/bin/env bash
# Installs what is needed, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs the whole suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKAVO_SANITIZE=ON -DKAVO_BUILD_BENCH=OFF >/dev/null
cmake --build build/test
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/kavo-runtime-XXXXXX)}"
ctest --test-dir build/test -j"$(nproc)" --output-on-failure --timeout 600
# Short smoke run of each libFuzzer target on its seed corpus.
bash scripts/fuzz.sh 15
