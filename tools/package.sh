#!/usr/bin/env bash
# Builds the Debian package into build-package/ (Release, installed under
# /usr) and checks it with lintian and desktop-file-validate. Prints the
# package's path last. QV_PACKAGE_DIR=build packs an existing build instead
# (CI: no second build).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${QV_PACKAGE_DIR:-build-package}"
if [ "$dir" = build-package ]; then
  export QV_BUILD_DIR=build-package
  # GCC 12's optimiser warns falsely (-Wrestrict) in Release builds: warnings stay warnings here.
  unset QV_WERROR
  tools/setup.sh -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
else
  cmake -S . -B "$dir" -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
  cmake --build "$dir" -j "$(nproc)" >/dev/null
fi
tools/install_packages.sh lintian desktop-file-utils dpkg-dev file >/dev/null
desktop-file-validate dist/qv4183-panel.desktop
rm -f "$dir"/qv4183_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/qv4183_*.deb)
# Errors fail; warnings and notes are printed for the reader.
lintian --fail-on error --tag-display-limit 0 "$deb" || { echo "lintian found errors in $deb"; exit 1; }
echo "$deb"
