#!/usr/bin/env bash
# Installs, builds and runs every test. With --sanitize the build goes to
# build-asan/ with AddressSanitizer and UBSan (without the Python module,
# which a Python interpreter built without the sanitizers cannot load).
# QV_JOBS=N builds and runs the tests with N jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = "--sanitize" ]; then
  export QV_BUILD_DIR=build-asan
  tools/setup.sh -DQV_SANITIZE=ON -DQV_BUILD_BENCH=OFF -DQV_BUILD_PYTHON=OFF
  export ASAN_OPTIONS=abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$PWD/tests/support/lsan.supp
else
  export QV_BUILD_DIR=build
  tools/setup.sh
fi
ctest --test-dir "$QV_BUILD_DIR" --output-on-failure -j "${QV_JOBS:-$(nproc)}"
