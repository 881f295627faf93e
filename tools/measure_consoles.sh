#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# The live consoles' cost in one go: the terminal console beside ninvaders (CPU and bytes
# to the terminal), its key-to-screen latency, then the window's CPU at scales 1 and 2.
#   tools/measure_consoles.sh [BUILD_DIR]     (default build; RUNS, SPAN, SCALES, PRESSES)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$top/build}")
command -v python3 >/dev/null || "$top/scripts/setup.sh" python3
"$top/scripts/setup.sh" xvfb xauth
[[ -f $build/CMakeCache.txt ]] || cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${GULBORIN_JOBS:-6}" --target gulborin window_measure >/dev/null
echo "gulborin at $(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo '?'), $(date +%F)"
echo
echo "== terminal beside ninvaders: tools/measure_terminal_cpu.sh $build/gulborin"
"$top/tools/measure_terminal_cpu.sh" "$build/gulborin"
echo
echo "== key to screen in the terminal: tools/key_latency.py --presses ${PRESSES:-30} $build/gulborin"
"$top/tools/key_latency.py" --presses "${PRESSES:-30}" "$build/gulborin"
echo
echo "== window under Xvfb: tools/measure_window.sh $build ${SPAN:-10}"
"$top/tools/measure_window.sh" "$build" "${SPAN:-10}"
