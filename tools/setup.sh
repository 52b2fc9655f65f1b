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
  libtirpc-dev rpcsvc-proto rpcbind qt6-httpserver-dev qt6-websockets-dev chromium chromium-driver python3-selenium eslint shellcheck \
  libavahi-client-dev avahi-daemon avahi-utils dbus openssl libssl-dev

build="${QV_BUILD_DIR:-build}"
werror=()
[ -n "${QV_WERROR:-}" ] && werror=(-DQV_WERROR=ON)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${werror[@]}" "$@" >/dev/null
cmake --build "$build" -j "${QV_JOBS:-$(nproc)}"
