#!/usr/bin/env bash
# Builds the Debian package into build-package/ (Release, installed under
# /usr) and checks it with lintian and desktop-file-validate. Prints the
# package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
export QV_BUILD_DIR=build-package
# GCC 12's optimiser warns falsely (-Wrestrict) in Release builds: warnings stay warnings here.
unset QV_WERROR
tools/setup.sh -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=OFF >/dev/null
tools/install_packages.sh lintian desktop-file-utils dpkg-dev file >/dev/null
desktop-file-validate dist/qv4183-panel.desktop
rm -f build-package/qv4183_*.deb
(cd build-package && cpack -G DEB >/dev/null)
deb=$(ls build-package/qv4183_*.deb)
# Errors fail; warnings and notes are printed for the reader.
lintian --fail-on error --no-tag-display-limit "$deb" || { echo "lintian found errors in $deb"; exit 1; }
echo "$deb"
