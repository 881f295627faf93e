#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Measures the window console under Xvfb, at each scale: start-up, CPU while the title
# waits and during play at Speed 5, and the wall clock's drift against the virtual clock
# over the play (window_measure, whose CPU is the whole process's, SDL's threads included),
# then the CPU of the gulborin binary itself on its title (/proc), and a table of the CPU
# figures over all runs.
#   tools/measure_window.sh [BUILD_DIR] [PLAY_SECONDS]     (default build, 10 s)
#     SCALES="1 2"   the window's scales        RUNS=3   runs at each scale
#     LOOK="fullscreen fill crt"   the window fullscreen (under openbox), filling or not
#                    (fill, nofill; else as the window decides), with the CRT look
#     SCREEN=1920x1200   the X server's screen
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
play=${2:-10}
scales=${SCALES:-1 2}
runs=${RUNS:-3}
look=${LOOK:-}
screen=${SCREEN:-1920x1200}
"$top/scripts/setup.sh" xvfb xauth
cmake --build "$build" --target window_measure gulborin >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
# The player's own settings and remembered window are not the measurement's, nor the other way.
export XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
# The look's words as the binary's options.
flags=()
for word in $look; do
  case $word in
    fullscreen) flags+=(--fullscreen) ;;
    fill) flags+=(--fill) ;;
    nofill) flags+=(--no-fill) ;;
    crt) flags+=(--look crt) ;;
    *) echo "measure_window.sh: unknown word '$word' in LOOK" >&2; exit 2 ;;
  esac
done
# Fullscreen is a window manager's to carry out.
wm=
case " $look " in *" fullscreen "*) wm=openbox ;; esac
xvfb() {
  xvfb-run -a -s "-screen 0 ${screen}x24" bash -c '
    if [ -n "$0" ]; then "$0" --sm-disable >/dev/null 2>&1 & sleep 1; fi
    exec "$@"' "$wm" "$@"
}

for scale in $scales; do
  for r in $(seq "$runs"); do
    rm -rf "$work/A" "$work/B"
    mkdir -p "$work/A" "$work/B"
    printf ' 5        ' >"$work/A/INV.SPD"
    printf ' 5        ' >"$work/B/INV.SPD"
    echo "== scale $scale${look:+ ($look)}, run $r (load average $(cut -d' ' -f1 /proc/loadavg))"
    # shellcheck disable=SC2086  # the look's words one by one
    xvfb "$build/window_measure" "$work/A" "$play" "$scale" $look 2>/dev/null | tee "$work/out"
    # The binary on its title: 10 s of CPU time from /proc once the title is waiting.
    binary=$(xvfb bash -c '
      "$0" --console window --scale "$2" --drive-a "$1" "${@:3}" 2>/dev/null &
      pid=$!
      sleep 2
      ticks() { awk "{print \$14 + \$15}" /proc/$pid/stat; }
      a=$(ticks); sleep 10; b=$(ticks)
      awk -v t=$((b - a)) -v hz="$(getconf CLK_TCK)" "BEGIN { printf \"%.2f\", 100 * t / hz / 10 }"
      kill -TERM $pid; wait $pid
    ' "$build/gulborin" "$work/B" "$scale" "${flags[@]}")
    echo "gulborin binary, title waiting (10 s, /proc): $binary % of one core"
    awk -v s="$scale" -v r="$r" -v b="$binary" -F': ' '
      /^CPU while the title waits/ { split($2, a, " "); title = a[1] }
      /^CPU during play/ { split($2, a, " "); game = a[1] }
      END { print s, r, title, game, b }' "$work/out" >>"$work/table"
    cut -d' ' -f1 /proc/loadavg >>"$work/loads"
  done
done

echo
echo "window console CPU, % of one core (Xvfb $screen${look:+, $look}, disk audio, Speed 5; title 10 s, play $play s)"
printf '%6s %4s  %16s %16s %20s\n' scale run "title (measure)" "play (measure)" "title (the binary)"
while read -r s r t p b; do printf '%6s %4s  %16s %16s %20s\n' "$s" "$r" "$t" "$p" "$b"; done <"$work/table"
for scale in $scales; do
  awk -v s="$scale" '$1 == s {
      for (i = 3; i <= 5; ++i) { if (!(i in lo) || $i < lo[i]) lo[i] = $i; if (!(i in hi) || $i > hi[i]) hi[i] = $i } }
    END { printf "scale %s: title %s-%s %%, play %s-%s %%, the binary on its title %s-%s %%\n",
      s, lo[3], hi[3], lo[4], hi[4], lo[5], hi[5] }' "$work/table"
done
sort -n "$work/loads" | awk '{ v[NR] = $1 } END { printf "load average (1 min) after the runs: %s to %s\n", v[1], v[NR] }'
