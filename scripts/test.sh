#!/usr/bin/env bash
# Builds gulborin and runs its whole test suite (installing what it needs).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" g++ cmake make pkg-config libsdl2-dev unifont libgtest-dev libbenchmark-dev \
  xvfb xauth xdotool imagemagick x11-apps tmux sox
werror=OFF
[[ -n "${CI:-}" ]] && werror=ON
jobs=$(nproc)
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGULBORIN_WERROR=$werror
cmake --build "$top/build" -j"$jobs"
ctest --test-dir "$top/build" --output-on-failure -j"$jobs"
