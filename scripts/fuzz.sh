#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-14 (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a while on a copy of its seed
# corpus in tests/fuzz/corpus/<target name without "fuzz_">.
#   scripts/fuzz.sh [seconds per target, default 20] [target ...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=(fuzz_pak_reader fuzz_delta_pak); fi

CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKAVO_FUZZ=ON -DKAVO_BUILD_BENCH=OFF -DKAVO_SANITIZE=OFF >/dev/null
cmake --build build/fuzz --target "${targets[@]}"

for t in "${targets[@]}"; do
  seeds="tests/fuzz/corpus/${t#fuzz_}"
  work=$(mktemp -d /tmp/kavo_fuzz_corpus_XXXXXX)
  cp "$seeds"/* "$work"/
  echo "== $t for ${seconds}s"
  # rss_limit catches a huge allocation driven by a number in the input.
  status=0
  (cd "$work" && "$OLDPWD/build/fuzz/bin/$t" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 \
    -print_final_stats=1 "$work") || status=$?
  rm -rf "$work"
  if [ $status -ne 0 ]; then
    echo "fuzz: $t found a problem (exit $status)" >&2
    exit $status
  fi
done
