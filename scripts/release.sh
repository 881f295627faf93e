#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Makes every artefact of a release from a clean git tree, built and tested from its own
# source tarball:
#   scripts/release.sh [VERSION] [--out DIR]
# VERSION, when given, must be the top entry of debian/changelog, the version's one source.
# dist/ (or DIR) receives gulborin-VERSION.tar.gz (git archive of HEAD), the Debian package
# and its -dbgsym, gulborin-page-VERSION.tar.gz (the static page) and SHA256SUMS.
# GULBORIN_RELEASE_TESTS: all (default), fast (not the live consoles' tests) or none.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/dist
wanted=
while [[ $# -gt 0 ]]; do
  case "$1" in
    --out) out=${2:?--out needs a directory}; shift ;;
    --out=*) out=${1#--out=} ;;
    -h|--help) sed -n '3,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "release.sh: unknown option '$1' (--out DIR)" >&2; exit 2 ;;
    *) [[ -z $wanted ]] || { echo "release.sh: one version only" >&2; exit 2; }; wanted=$1 ;;
  esac
  shift
done
tests=${GULBORIN_RELEASE_TESTS:-all}
case "$tests" in
  all) ctest_args=(-LE release) ;;
  fast) ctest_args=(-LE 'live|release') ;;
  none) ctest_args=() ;;
  *) echo "release.sh: GULBORIN_RELEASE_TESTS is all, fast or none, not '$tests'" >&2; exit 2 ;;
esac
fail() { echo "release.sh: $*" >&2; exit 1; }

"$top/scripts/setup.sh" git dpkg-dev appstream desktop-file-utils binutils
git -C "$top" rev-parse --git-dir >/dev/null 2>&1 || fail "$top is not a git tree"
# What is released is HEAD: anything changed or not yet committed would be left out of it.
dirty=$(git -C "$top" status --porcelain --untracked-files=normal)
[[ -z $dirty ]] || fail "the tree is not clean (commit or remove these first):"$'\n'"$dirty"
version=$(cd "$top" && dpkg-parsechangelog -S Version)
[[ -z $wanted || $wanted == "$version" ]] ||
  fail "debian/changelog's top entry is $version, not $wanted (add an entry: dch -v $wanted)"
grep -q "^## $version\b" "$top/CHANGELOG.md" || fail "CHANGELOG.md has no section '## $version'"

jobs=${GULBORIN_JOBS:-$(nproc)}
work=$(mktemp -d "${TMPDIR:-/tmp}/gulborin-release-XXXXXX")
trap 'rm -rf "$work"' EXIT
# Some tests run the built binary as an unprivileged user, who must reach it.
chmod 755 "$work"
name=gulborin-$version
echo "release.sh: $name from $(git -C "$top" rev-parse --short HEAD) into $out"

# The sources: everything after is built from this tarball, so it is known to be whole.
git -C "$top" archive --format=tar.gz --prefix="$name/" -o "$work/$name.tar.gz" HEAD
tar -xzf "$work/$name.tar.gz" -C "$work"
src=$work/$name

echo "release.sh: building and testing ($tests)"
cmake -S "$src" -B "$work/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGULBORIN_WERROR=ON >/dev/null
cmake --build "$work/build" -j"$jobs" >"$work/build.log" 2>&1 || { tail -n 40 "$work/build.log"; fail "the build failed"; }
if [[ $tests != none ]]; then
  ctest --test-dir "$work/build" --output-on-failure -j"$jobs" "${ctest_args[@]}" ||
    fail "the tests failed"
fi
said=$("$work/build/gulborin" --version | head -n 1)
[[ $said == "gulborin $version" ]] || fail "--version says '$said', not 'gulborin $version'"
metainfo=$work/build/generated/io.github.gulborin.gulborin.metainfo.xml
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo's <release> is not $version"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli validate failed"
desktop-file-validate "$src/data/gulborin.desktop" || fail "desktop-file-validate failed"

echo "release.sh: the Debian package"
GULBORIN_JOBS=$jobs "$src/scripts/package.sh" >"$work/package.log" 2>&1 || {
  tail -n 40 "$work/package.log"; fail "the package failed"; }

echo "release.sh: the page"
GULBORIN_JOBS=$jobs GULBORIN_WEB_BUILD="$work/build-web" "$src/scripts/web.sh" --build-only \
  >"$work/web.log" 2>&1 || { tail -n 40 "$work/web.log"; fail "the page failed"; }
cp -r "$work/build-web/site" "$work/gulborin-page-$version"
tar --sort=name --owner=0 --group=0 --numeric-owner -czf "$work/gulborin-page-$version.tar.gz" \
  -C "$work" "gulborin-page-$version"

mkdir -p "$out"
artefacts=("$name.tar.gz" "gulborin-page-$version.tar.gz")
cp "$work/$name.tar.gz" "$work/gulborin-page-$version.tar.gz" "$out/"
for deb in "$src"/dist/*_"$version"_*.deb; do
  cp "$deb" "$out/"
  artefacts+=("$(basename "$deb")")
done
(cd "$out" && sha256sum "${artefacts[@]}" >SHA256SUMS)
echo "release.sh: done:"
(cd "$out" && ls -l "${artefacts[@]}" SHA256SUMS)
