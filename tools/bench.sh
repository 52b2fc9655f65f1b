#!/usr/bin/env bash
# Installs, builds (optimised) and runs the benchmarks; figures go to stdout,
# each with its target and "met" or "missed". Exits 1, naming each figure
# missed (and each benchmark that failed), when any target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
export QV_BUILD_DIR=build-bench
tools/setup.sh -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON
out=build-bench/figures
mkdir -p "$out"
failed=()
# run NAME COMMAND...: its figures into $out/NAME.txt as they come.
run() {
  local name=$1
  shift
  local status=0
  "$@" | tee "$out/$name.txt" || status=$?
  [ "$status" -eq 0 ] || failed+=("$name (exit $status)")
}
run link_figures build-bench/bin/link_figures
run startup_figures build-bench/bin/startup_figures
# The windows offscreen, then in an X server (a real one's painting costs more).
run panel_figures build-bench/bin/panel_figures
run panel_figures_xvfb env QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  build-bench/bin/panel_figures
run script_figures build-bench/bin/script_figures
run ctl_memory_figures build-bench/bin/ctl_memory_figures
run ftdi_figures build-bench/bin/ftdi_figures
run server_figures build-bench/bin/server_figures
run vxi11_figures build-bench/bin/vxi11_figures
# The panel door: 8 pages open on one board against none, through the server itself.
run web_figures env QV4183_SERVER=build-bench/bin/qv4183-server /usr/bin/python3 bench/web_figures.py
# The panel's pages in headless Chromium: a button's round trip, Read All.
run web_page_figures /usr/bin/python3 bench/web_page_figures.py build-bench/bin/qv4183-server
if [ -e build-bench/python ]; then
  run python_figures env PYTHONPATH=build-bench/python /usr/bin/python3 bench/python_figures.py
fi
# The figure lines themselves, not the benchmarks' own summaries of them.
missed=$(grep -hw missed "$out"/*.txt | grep -Ev ': missed: |every target' || true)
if [ ${#failed[@]} -eq 0 ] && [ -z "$missed" ]; then
  echo "benchmarks: every target met"
  exit 0
fi
echo "benchmarks: targets missed"
[ -z "$missed" ] || printf '%s\n' "$missed"
for f in "${failed[@]}"; do echo "failed: $f"; done
exit 1
