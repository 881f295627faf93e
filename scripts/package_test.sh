#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The Debian package end to end, as root: built (scripts/package.sh), installed, run (its
# version, and a headless game on a drive of its own), and purged, after which none of the
# files it installed is left on the machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
if [[ $(id -u) -ne 0 ]]; then
  echo "package test: skipped (installing a package needs root)"
  exit 0
fi
# One package test at a time on a machine: two would install and purge under each other.
exec 9>/run/lock/gulborin-package-test.lock
flock 9
"$top/scripts/package.sh"
version=$(cd "$top" && dpkg-parsechangelog -S Version)
deb=$(ls "$top"/dist/gulborin_"$version"_*.deb)
apt-get install -y -qq -o DPkg::Lock::Timeout=120 "$deb" >/dev/null
trap 'apt-get purge -y -qq gulborin >/dev/null 2>&1 || true' EXIT
files=$(mktemp)
dpkg-query -L gulborin >"$files"
/usr/games/gulborin --version
drive=$(mktemp -d)
printf '1000 type space\n3000 type esc\n' >"$drive/keys.txt"
/usr/games/gulborin --console headless --drive-a "$drive" --input "$drive/keys.txt" >/dev/null
[[ "$(cat "$drive/INV.SPD")" == " 5        " ]] || { echo "package test: the game did not save"; exit 1; }
if file -L /usr/games/gulborin | grep -q 'not stripped'; then
  echo "package test: the binary is not stripped"
  exit 1
fi
apt-get purge -y -qq gulborin >/dev/null
trap - EXIT
left=0
while IFS= read -r path; do
  if [[ -f "$path" || -L "$path" ]]; then echo "package test: left behind: $path"; left=1; fi
done <"$files"
rm -rf "$drive" "$files"
[[ $left -eq 0 ]] || exit 1
echo "package test: built, installed, ran, purged, nothing left"
