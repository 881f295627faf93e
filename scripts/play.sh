#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds gulborin (installing what playing needs) and starts it; arguments go to the game.
# The build tree is a tree of its own without the tests, so that playing needs no test
# libraries; the first build takes about a minute and shows how far it is.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${GULBORIN_PLAY_BUILD:-$top/build-play}
"$top/scripts/setup.sh" g++ cmake make pkg-config libsdl2-dev libx11-dev unifont xfonts-shinonome pcf2bdf
log="$build/build.log"
mkdir -p "$build"
tty=false
[[ -t 2 ]] && tty=true
show() { if $tty; then printf '\r\033[Kgulborin: %s' "$*" >&2; fi; }
show "configuring..."
if ! cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGULBORIN_TESTS=OFF \
    -DGULBORIN_BENCH=OFF >"$log" 2>&1; then
  if $tty; then printf '\n' >&2; fi
  tail -n 20 "$log" >&2
  echo "gulborin: configuring failed; the whole log is in $log" >&2
  exit 1
fi
# Make prints "[ 42%]" as it goes; that is the progress shown.
set +e
cmake --build "$build" -j"$(nproc)" --target gulborin 2>&1 | tee -a "$log" |
  while IFS= read -r line; do
    if [[ $line =~ ^\[\ *([0-9]+)%\] ]]; then show "building ${BASH_REMATCH[1]}%"; fi
  done
status=${PIPESTATUS[0]}
set -e
if $tty; then printf '\r\033[K' >&2; fi
if [[ $status -ne 0 ]]; then
  grep -E 'error|Error' "$log" | head -n 20 >&2
  echo "gulborin: the build failed; the whole log is in $log" >&2
  exit 1
fi
exec "$build/gulborin" "$@"
