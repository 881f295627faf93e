#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds gulborin's Debian package with dpkg-buildpackage from debian/ (the binary stripped,
# its debug symbols in a -dbgsym package apart), checks it with lintian (any error fails),
# and leaves the .deb files in dist/. Install it with: apt-get install ./dist/gulborin_*_*.deb
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" build-essential debhelper devscripts dpkg-dev fakeroot lintian \
  cmake pkg-config libsdl2-dev libx11-dev unifont xfonts-shinonome pcf2bdf
jobs=${GULBORIN_JOBS:-$(nproc)}
version=$(cd "$top" && dpkg-parsechangelog -S Version)
work=$(mktemp -d "${TMPDIR:-/tmp}/gulborin-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
tree="$work/gulborin-$version"
mkdir -p "$tree"
# The sources as they stand, without build trees or anything git ignores.
if git -C "$top" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$top" && git ls-files -z -co --exclude-standard) |
    (cd "$top" && tar --null -cf - -T -) | tar -xf - -C "$tree"
else
  tar -C "$top" --exclude='./build*' --exclude=./dist -cf - . | tar -xf - -C "$tree"
fi
echo "gulborin: building the package $version (log: $work/build.log while it runs)"
if ! (cd "$tree" && dpkg-buildpackage -us -uc -b -j"$jobs") >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log"
  echo "gulborin: dpkg-buildpackage failed" >&2
  exit 1
fi
lintian --fail-on error --tag-display-limit 0 "$work"/gulborin_"$version"_*.changes
mkdir -p "$top/dist"
cp "$work"/*.deb "$top/dist/"
ls -1 "$top"/dist/*"$version"*.deb
