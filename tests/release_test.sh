#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# A release of the working tree, made in a temporary folder: what a dirty tree or a version
# other than debian/changelog's gets (a refusal), then what a release holds (every artefact,
# sums that match, and one version in the binary, the package, the page, the metainfo and
# the source tarball).
#   tests/release_test.sh      (as root: the package's build installs what it needs)
# Runs only with GULBORIN_RELEASE_TEST=1 (scripts/test.sh's package stage sets it); else it
# says so and exits 77, which CTest counts as skipped.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [[ ${GULBORIN_RELEASE_TEST:-0} != 1 ]]; then
  echo "release test: skipped (GULBORIN_RELEASE_TEST=1 runs it: it builds every artefact)"
  exit 77
fi
if [[ $(id -u) -ne 0 ]]; then
  echo "release test: skipped (the package's build installs what it needs, as root)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/gulborin-release-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "release test: $*" >&2; trap - EXIT; echo "kept for a look: $work" >&2; exit 1; }

# The working tree as it stands, committed in a repository of its own.
repo=$work/repo
mkdir "$repo"
(cd "$top" && git ls-files -z -co --exclude-standard) |
  (cd "$top" && tar --null -cf - -T - 2>/dev/null) | tar -xf - -C "$repo"
git -C "$repo" init -q
git -C "$repo" add -A
git -C "$repo" -c user.name=release-test -c user.email=release-test@localhost commit -qm tree
version=$(cd "$repo" && dpkg-parsechangelog -S Version)

# Refusals: each leaves no dist/ behind.
refused() {  # what, expected message, command...
  local what=$1 expected=$2
  shift 2
  local err
  if err=$("$@" 2>&1); then fail "$what: released anyway"; fi
  grep -q -- "$expected" <<<"$err" || fail "$what: no '$expected' in: $err"
  [[ ! -e $work/refused ]] || fail "$what: wrote $work/refused"
}
touch "$repo/stray"
refused "an untracked file" "not clean" "$repo/scripts/release.sh" --out "$work/refused"
rm "$repo/stray"
echo changed >>"$repo/CHANGELOG.md"
refused "a changed file" "not clean" "$repo/scripts/release.sh" --out "$work/refused"
git -C "$repo" checkout -q CHANGELOG.md
refused "another version" "top entry is $version, not 9.8.7" \
  "$repo/scripts/release.sh" 9.8.7 --out "$work/refused"

dist=$work/dist
GULBORIN_RELEASE_TESTS=fast "$repo/scripts/release.sh" "$version" --out "$dist" ||
  fail "the release failed"

arch=$(dpkg --print-architecture)
expected=(SHA256SUMS "gulborin-$version.tar.gz" "gulborin-page-$version.tar.gz"
  "gulborin_${version}_$arch.deb" "gulborin-dbgsym_${version}_$arch.deb")
have=$(cd "$dist" && ls | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
[[ $have == "$want" ]] || fail "dist/ holds"$'\n'"$have"$'\n'"not"$'\n'"$want"
(cd "$dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match"
summed=$(awk '{ print $2 }' "$dist/SHA256SUMS" | sort)
[[ $summed == "$(printf '%s\n' "${expected[@]:1}" | sort)" ]] || fail "SHA256SUMS sums $summed"

# The source tarball is HEAD under gulborin-VERSION/, and builds the same version.
listing=$(tar -tzf "$dist/gulborin-$version.tar.gz")
outside=$(grep -vx "gulborin-$version/.*" <<<"$listing" || true)
[[ -z $outside ]] || fail "the source tarball has files outside gulborin-$version/: $outside"
tar -xzf "$dist/gulborin-$version.tar.gz" -C "$work"
diff -r -x .git "$repo" "$work/gulborin-$version" >/dev/null || fail "the source tarball is not the tree"

# The package: its version, its binary's --version and its metainfo's <release>.
deb=$dist/gulborin_${version}_$arch.deb
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "the package's version is $(dpkg-deb -f "$deb" Version)"
dpkg-deb -x "$deb" "$work/deb"
said=$("$work/deb/usr/games/gulborin" --version | head -n 1)
[[ $said == "gulborin $version" ]] || fail "the packaged binary says '$said'"
grep -q "<release version=\"$version\"" "$work/deb/usr/share/metainfo/io.github.gulborin.gulborin.metainfo.xml" ||
  fail "the packaged metainfo's release is not $version"
for doc in README.md CHANGELOG.md docs/settings.md docs/headless.md docs/performance.md; do
  [[ -f $work/deb/usr/share/doc/gulborin/$doc ]] || fail "the package has no $doc"
done
# Its debug symbols are the packaged binary's, by build id.
build_id=$(readelf -n "$work/deb/usr/games/gulborin" | awk '/Build ID/ { print $3 }')
[[ -n $build_id ]] || fail "the packaged binary has no build id"
symbols=$(dpkg-deb -c "$dist/gulborin-dbgsym_${version}_$arch.deb")
grep -q "/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" <<<"$symbols" ||
  fail "the -dbgsym package has no symbols for build id $build_id"

# The page: whole under gulborin-page-VERSION/, and its build carries the version.
tar -xzf "$dist/gulborin-page-$version.tar.gz" -C "$work"
page=$work/gulborin-page-$version
for file in index.html page.js gulborin.js gulborin.wasm sw.js manifest.webmanifest; do
  [[ -f $page/$file ]] || fail "the page has no $file"
done
grep -qx "$version" <(strings -n 5 "$page/gulborin.wasm") || fail "the page's build does not carry $version"
echo "release test: $version: refusals, artefacts, sums and versions as they should be"
