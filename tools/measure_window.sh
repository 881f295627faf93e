#!/usr/bin/env bash
# Measures the window console under Xvfb: start-up, CPU while the title waits and during
# play at Speed 5, and the wall clock's drift against the virtual clock over the play
# (window_measure), then the CPU of the gulborin binary itself on its title (/proc).
#   tools/measure_window.sh [BUILD_DIR] [PLAY_SECONDS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
play=${2:-60}
cmake --build "$build" --target window_measure gulborin >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/A" "$work/B"
printf ' 5        ' >"$work/A/INV.SPD"
printf ' 5        ' >"$work/B/INV.SPD"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/window_measure" "$work/A" "$play" 2>/dev/null

# The binary on its title: 10 s of CPU time from /proc once the title is waiting.
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  "$0" --console window --drive-a "$1" 2>/dev/null &
  pid=$!
  sleep 2
  ticks() { awk "{print \$14 + \$15}" /proc/$pid/stat; }
  a=$(ticks); sleep 10; b=$(ticks)
  hz=$(getconf CLK_TCK)
  echo "gulborin binary, title waiting (10 s, /proc): $(echo "scale=2; 100 * ($b - $a) / $hz / 10" | bc) % of one core"
  kill -TERM $pid; wait $pid
' "$build/gulborin" "$work/B"
