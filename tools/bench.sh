#!/usr/bin/env bash
# Installs, builds (optimised) and runs the benchmarks; figures go to stdout.
set -euo pipefail
cd "$(dirname "$0")/.."
export QV_BUILD_DIR=build-bench
tools/setup.sh -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON
build-bench/bin/link_figures | tee build-bench/link_figures.txt
action_us=$(sed -n 's/^session action.*: \([0-9.]*\) us per call.*/\1/p' build-bench/link_figures.txt)
build-bench/bin/startup_figures
build-bench/bin/panel_figures
build-bench/bin/script_figures
build-bench/bin/ftdi_figures
if [ -e build-bench/python ]; then
  PYTHONPATH=build-bench/python /usr/bin/python3 bench/python_figures.py "$action_us"
fi
