#!/usr/bin/env bash
# Builds the Debian package into build-package/ (Release, installed under
# /usr, with Debian's hardening flags as every build has them) and checks it
# with lintian (no error, and none of the hardening tags), desktop-file-validate
# and appstreamcli. Prints the package's path last. QV_PACKAGE_DIR=build packs
# an existing build instead (CI: no second build).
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
  cmake --build "$dir" -j "${QV_JOBS:-$(nproc)}" >/dev/null
fi
tools/install_packages.sh lintian desktop-file-utils dpkg-dev file appstream >/dev/null
desktop-file-validate dist/qv4183-panel.desktop
appstreamcli validate --no-net dist/org.example.qv4183_panel.metainfo.xml >/dev/null
rm -f "$dir"/qv4183_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/qv4183_*.deb)
# Errors fail, and so does a binary built without the hardening flags;
# warnings and notes are printed for the reader.
report=$(lintian --fail-on error --display-info --tag-display-limit 0 "$deb") || {
  printf '%s\n' "$report"
  echo "lintian found errors in $deb"
  exit 1
}
[ -z "$report" ] || printf '%s\n' "$report" >&2
if grep -E 'hardening-no-' <<<"$report" >&2; then
  echo "lintian: $deb has binaries built without Debian's hardening flags" >&2
  exit 1
fi
echo "$deb"
