#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Measures the terminal console in an 80x25 tmux pane: the bytes it sends a second and the
# CPU it uses while the title waits and during play, then freezes a wave in play and prints
# its capture-pane text with the virtual time it stands at, so that the headless console's
# PNG of the same moment can be put beside it:
#
#   tools/measure_terminal.sh build/gulborin [SPEED] [SECONDS]
#
# With PICTURE=1 it measures nothing and presses no key but the space bar, so that the
# headless console, given the same space, reaches the same picture.
#
# Needs tmux and script(1). The game runs with --mute on a temporary drive A:.
set -euo pipefail

bin=$(realpath "${1:?usage: measure_terminal.sh path/to/gulborin [speed] [seconds]}")
speed=${2:-5}
seconds=${3:-10}
work=$(mktemp -d)
sock="gulborin-measure-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/A"
printf '%-10s' " $speed" > "$work/A/INV.SPD"

export LANG=C.UTF-8
# script(1) sits between the pane and the game and logs every byte the game writes.
tmux -u -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -e LANG=C.UTF-8 \
  "script -q -f -c \"sh -c 'echo \\\$\\\$ > $work/pid; exec $bin --console terminal --mute --drive-a $work/A --trace $work/trace'\" $work/typescript"

until [[ -s $work/pid ]]; do sleep 0.1; done
pid=$(cat "$work/pid")
ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$pid/stat"; }  # utime + stime, in clock ticks
bytes() { stat -c %s "$work/typescript"; }

measure() {  # label: bytes a second and CPU share over $seconds
  local b0 c0 t0 b1 c1 t1
  b0=$(bytes); c0=$(cpu); t0=$(date +%s.%N)
  sleep "$seconds"
  b1=$(bytes); c1=$(cpu); t1=$(date +%s.%N)
  awk -v l="$1" -v b="$((b1 - b0))" -v c="$((c1 - c0))" -v t0="$t0" -v t1="$t1" -v hz="$ticks" \
    'BEGIN { d = t1 - t0; printf "%-24s %8.0f bytes/s   CPU %5.2f %%\n", l, b / d, 100 * c / hz / d }'
}

sleep 3  # the title has been typed out
if [[ ${PICTURE:-} == 1 ]]; then
  tmux -L "$sock" send-keys Space
  sleep "$seconds"
else
measure "title waiting"
tmux -L "$sock" send-keys Space
sleep 3
# Play: the cannon goes back and forth, firing, as a player's would.
(
  end=$((SECONDS + seconds))
  while ((SECONDS < end)); do
    for key in Left Right; do
      for _ in 1 2 3 4 5 6 7 8 9 10; do tmux -L "$sock" send-keys "$key" Space; sleep 0.05; done
    done
  done
) &
measure "play (speed $speed)"
wait
fi

# A wave in play, frozen: the picture and the virtual time it stands at.
kill -STOP "$pid"
sleep 0.2
at_us=$(tail -n 1 "$work/trace" | cut -d' ' -f1)
space_ms=$(grep -m1 'ReadKey -> " "' "$work/trace" | awk '{ printf "%.3f", $1 / 1000 }')
echo "frozen at virtual ${at_us} us; the space was read at ${space_ms} ms"
tmux -L "$sock" capture-pane -p
kill -CONT "$pid"
kill -TERM "$pid"
sleep 1
