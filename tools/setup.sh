#!/usr/bin/env bash
# Installs what the build and the tests need (Debian 12), then builds into build/
# (or the folder given as QV_BUILD_DIR). Extra arguments go to cmake;
# QV_WERROR=1 makes warnings errors (CI); QV_JOBS=N builds with N jobs
# (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install_packages.sh cmake g++ make qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-svg-dev \
  libgtest-dev libgmock-dev pybind11-dev python3-dev python3-pytest python3-websocket python3-requests python3-mypy nlohmann-json3-dev libftdi1-dev pkg-config \
  fonts-urw-base35 fonts-wine fonts-dejavu-core sigrok-cli xvfb xdotool x11-utils bash-completion appstream \
  python3-pyvisa python3-pyvisa-py python3-pymeasure lxi-tools dpkg-dev clang-format libsystemd-dev systemd man-db \
  libtirpc-dev rpcsvc-proto rpcbind qt6-httpserver-dev qt6-websockets-dev chromium chromium-driver python3-selenium firefox-esr eslint shellcheck \
  libavahi-client-dev avahi-daemon avahi-utils dbus openssl libssl-dev iproute2 gdb

# npm's client where no node of another origin brought its own.
command -v npm >/dev/null || tools/install_packages.sh npm
# The npm packages of tools/npm (each pinned there, its whole tree in the
# lock file), outside the tree in QV_NPM_DIR: puppeteer-core 24.43.1
# (Apache-2.0; its dependencies MIT, Apache-2.0, ISC, BSD-2/3-Clause, 0BSD),
# which drives Debian's firefox-esr over WebDriver BiDi for the Firefox run of
# the browser tests. No install scripts run, and puppeteer downloads no browser.
npm_dir="${QV_NPM_DIR:-$(cd ~ && pwd)/.cache/qv4183/npm}"
if ! cmp -s tools/npm/package-lock.json "$npm_dir/installed-lock.json"; then
  mkdir -p "$npm_dir"
  cp tools/npm/package.json tools/npm/package-lock.json "$npm_dir/"
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix "$npm_dir" --ignore-scripts --no-audit --no-fund >/dev/null
  cp tools/npm/package-lock.json "$npm_dir/installed-lock.json"
fi

build="${QV_BUILD_DIR:-build}"
werror=()
[ -n "${QV_WERROR:-}" ] && werror=(-DQV_WERROR=ON)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_NPM_DIR="$npm_dir" "${werror[@]}" "$@" >/dev/null
cmake --build "$build" -j "${QV_JOBS:-$(nproc)}"
