#!/usr/bin/env bash
# Builds gulborin (installing what it needs) and starts it; arguments go to the game.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" g++ cmake make pkg-config libsdl2-dev unifont libgtest-dev libbenchmark-dev
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build" -j"$(nproc)" --target gulborin >/dev/null
exec "$top/build/gulborin" "$@"
