#!/usr/bin/env bash
# Installs, builds (optimised) and runs the benchmarks; figures go to stdout.
set -euo pipefail
cd "$(dirname "$0")/.."
export QV_BUILD_DIR=build-bench
tools/setup.sh -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON
build-bench/bin/link_figures
build-bench/bin/startup_figures
build-bench/bin/panel_figures
