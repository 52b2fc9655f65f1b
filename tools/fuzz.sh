#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# QV_FUZZ_SECONDS (default 20) from the corpus in fuzz/corpus; new inputs go
# to a scratch folder, so the repository is not changed. Fails on a crash.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install_packages.sh clang-14 libclang-rt-14-dev cmake make libftdi1-dev pkg-config libtirpc-dev rpcsvc-proto
CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_FUZZ=ON \
  -DQV_BUILD_PANEL=OFF -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF -DQV_BUILD_PYTHON=OFF >/dev/null
cmake --build build-fuzz -j "${QV_JOBS:-$(nproc)}"
seconds="${QV_FUZZ_SECONDS:-20}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  mkdir -p "$scratch/$name"
  echo "fuzzing $name for ${seconds}s"
  status=0
  build-fuzz/bin/"${name}_fuzz" -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
    -artifact_prefix="$scratch/" "$scratch/$name" "$corpus" >"$scratch/$name.log" 2>&1 || status=$?
  grep -E "^Done|ERROR|SUMMARY" "$scratch/$name.log" || true
  if [ "$status" -ne 0 ]; then
    tail -40 "$scratch/$name.log"
    echo "fuzzer $name failed (exit $status); artifacts in $scratch"
    trap - EXIT
    exit 1
  fi
done
echo "fuzzers: no crash"
