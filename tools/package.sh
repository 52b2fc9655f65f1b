#!/usr/bin/env bash
# Builds the Debian packages qv4183, qv4183-server and python3-qv4183 (and
# their automatic -dbgsym packages) with dpkg-buildpackage from debian/, in a
# copy of the source under build-package/, so the tree stays clean and the
# packages land in build-package/. Checks them with lintian at --pedantic -I -E
# (no tag at all but those the override files in debian/ explain),
# desktop-file-validate and appstreamcli on the files as packed. Prints the
# three packages' paths last, one a line. QV_JOBS=N builds with N jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$PWD/build-package"
jobs="${QV_JOBS:-$(nproc)}"
version=$(dpkg-parsechangelog -l debian/changelog -S Version 2>/dev/null || sed -n '1s/.*(\(.*\)).*/\1/p' debian/changelog)
arch=$(dpkg --print-architecture)

tools/install_packages.sh dpkg-dev
# The build dependencies debian/control names, then the tools of a package build.
unmet=$(dpkg-checkbuilddeps 2>&1 | sed -n 's/.*Unmet build dependencies: //p' | sed -E 's/ *\([^)]*\)//g') || true
# shellcheck disable=SC2086 # one package name a word
tools/install_packages.sh $unmet build-essential debhelper dh-python fakeroot lintian desktop-file-utils appstream

# The tracked files (and new ones not ignored) as a fresh clone has them.
src="$out/qv4183-$version"
rm -rf "$out"
mkdir -p "$src"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$src"
else
  tar --exclude='./build*' -cf - . | tar -xf - -C "$src"
fi

echo "building the packages in $out (log: $out/build.log)" >&2
(cd "$src" && dpkg-buildpackage -us -uc -b -j"$jobs") >"$out/build.log" 2>&1 || {
  tail -60 "$out/build.log" >&2
  echo "dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
}
debs=()
for p in qv4183 qv4183-server python3-qv4183; do
  deb="$out/${p}_${version}_${arch}.deb"
  [ -f "$deb" ] || { echo "dpkg-buildpackage made no $deb" >&2; exit 1; }
  debs+=("$deb")
done
changes="$out/qv4183_${version}_${arch}.changes"

# Every tag lintian knows, pedantic and experimental ones too; only those an
# override file explains are allowed (overrides without a reason, or that no
# longer match, are tags themselves). (--show-overrides would make lintian
# 2.116 exit 2 on an overridden tag.)
report=$(lintian --pedantic -I -E --tag-display-limit 0 \
  --fail-on error,warning,info,pedantic,experimental "$changes") || {
  printf '%s\n' "$report" >&2
  echo "lintian found tags in $changes that no override explains" >&2
  exit 1
}
[ -z "$report" ] || printf '%s\n' "$report" >&2

# The desktop entry and the metainfo as the package installs them; the
# metainfo names every program the three packages install.
packed="$out/packed"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$packed"; done
desktop-file-validate "$packed"/usr/share/applications/*.desktop
appstreamcli validate --no-net --pedantic "$packed"/usr/share/metainfo/*.metainfo.xml >/dev/null
for program in "$packed"/usr/bin/*; do
  grep -q "<binary>$(basename "$program")</binary>" "$packed"/usr/share/metainfo/*.metainfo.xml || {
    echo "the metainfo does not list $(basename "$program")" >&2
    exit 1
  }
done
printf '%s\n' "${debs[@]}"
