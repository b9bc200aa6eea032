#!/usr/bin/env bash
# Builds the fuzz targets as libFuzzer binaries with clang-14 (AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each for a while on a copy of its
# corpus in tests/fuzz/corpus/<target name without "fuzz_">.
#   scripts/fuzz.sh [seconds per target, default 20] [target ...]
# Without targets every target of tests/fuzz/CMakeLists.txt runs. A finding
# stops the run; libFuzzer leaves its reproducer in build/fuzz/findings/: copy
# it into the target's corpus folder (as crash_<what>), so the test build's
# replay keeps checking it once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
shift || true
targets=("$@")

CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKAVO_FUZZ=ON -DKAVO_BUILD_BENCH=OFF -DKAVO_SANITIZE=OFF >/dev/null
if [ ${#targets[@]} -eq 0 ]; then mapfile -t targets < build/fuzz/fuzz_targets.txt; fi
cmake --build build/fuzz -j"${KAVO_FUZZ_JOBS:-4}" --target "${targets[@]}"

for t in "${targets[@]}"; do
  seeds="tests/fuzz/corpus/${t#fuzz_}"
  work=$(mktemp -d /tmp/kavo_fuzz_corpus_XXXXXX)
  cp "$seeds"/* "$work"/
  echo "== $t for ${seconds}s"
  # rss_limit catches a huge allocation driven by a number in the input.
  status=0
  mkdir -p build/fuzz/findings
  "build/fuzz/bin/$t" -artifact_prefix="build/fuzz/findings/$t-" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 \
    -print_final_stats=1 "$work" || status=$?
  rm -rf "$work"
  if [ $status -ne 0 ]; then
    echo "fuzz: $t found a problem (exit $status)" >&2
    exit $status
  fi
done
