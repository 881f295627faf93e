#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# What the terminal console costs beside a peer: gulborin's terminal console and Debian's
# ninvaders, each alone in the same detached 80x25 tmux session, while the title waits
# for a key and in play, N runs each, interleaved.
#
#   tools/measure_terminal.sh [GULBORIN_BINARY]
#     GULBORIN=path   the binary (else the argument, else build/gulborin, built if needed)
#     RUNS=3          runs of each program       SPAN=10   seconds measured per phase
#     SPEED=5         gulborin's Speed, written to its temporary drive A:
#     PEER=0          gulborin alone, without ninvaders
#     SOUND=dummy     gulborin with a sound device (SDL's dummy driver) instead of --mute
#     BASE=path       a second gulborin binary measured beside the first (a before/after)
#     PICTURE=1       measures nothing: gulborin alone, the space bar, SPAN seconds of the
#                     wave, then the pane's text frozen with the virtual time it stands at,
#                     to put beside the headless console's PNG of the same moment
#
# CPU: utime + stime of the program's own process from /proc/PID/stat over the span,
# divided by the span (100 % = one core). Bytes: what the program writes to its terminal,
# counted by script(1) sitting between the tmux pane and the program (the growth of its
# typescript over the span). Play: started with the space bar 3 s before the span; the
# cannon is held moving (a key repeat every 50 ms, as a held key's auto-repeat) and
# switches direction each second, with the space bar sent beside every repeat to fire.
# A run whose program ended before its span was over is marked; its figures do not count.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${RUNS:-3}
span=${SPAN:-10}
speed=${SPEED:-5}
peer=/usr/games/ninvaders

peers=(ninvaders)
[[ ${PEER:-1} == 0 || ${PICTURE:-0} == 1 ]] && peers=()
"$top/scripts/setup.sh" "${peers[@]}" tmux bsdutils procps
bin=${1:-${GULBORIN:-}}
if [[ -z $bin ]]; then
  build=$top/build
  [[ -f $build/CMakeCache.txt ]] || cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build" -j"${GULBORIN_JOBS:-6}" --target gulborin >/dev/null
  bin=$build/gulborin
fi
bin=$(realpath "$bin")
mine=(gulborin)
base=""
if [[ -n ${BASE:-} ]]; then
  base=$(realpath "$BASE")
  mine=(gulborin base)
fi
[[ -x $bin ]] || { echo "measure_terminal: $bin is not an executable" >&2; exit 2; }

work=$(mktemp -d)
sock="gulborin-cpu-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
hz=$(getconf CLK_TCK)
export LANG=C.UTF-8

note_load() { cut -d' ' -f1 /proc/loadavg >>"$work/loads"; }  # also from subshells

# One program, one run: prints "title_cpu title_bytes play_cpu play_bytes status".
measure_one() {
  local name=$1 dir=$work/$1-$2 pid
  mkdir -p "$dir/A"
  printf '%-10s' " $speed" >"$dir/A/INV.SPD"
  local cmd
  if [[ $name == gulborin || $name == base ]]; then
    local b=$bin
    [[ $name == base ]] && b=$base
    if [[ -n ${SOUND:-} ]]; then
      cmd="env SDL_AUDIODRIVER=$SOUND $b --console terminal --drive-a $dir/A"
    else
      cmd="$b --console terminal --mute --drive-a $dir/A"
    fi
  else
    cmd=$peer
  fi
  (cd "$dir" && tmux -u -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -e LANG=C.UTF-8 \
    "script -q -f -c \"sh -c 'echo \\\$\\\$ > $dir/pid; exec $cmd'\" $dir/typescript")
  until [[ -s $dir/pid ]]; do sleep 0.05; done
  pid=$(cat "$dir/pid")
  alive() { [[ -r /proc/$pid/stat ]]; }
  span_of() {  # cpu% bytes/s over $span, or "- -" when the program ended inside it
    local c0 b0 t0 c1 b1 t1
    c0=$(awk '{print $14 + $15}' "/proc/$pid/stat") b0=$(stat -c %s "$dir/typescript")
    t0=$(date +%s.%N)
    sleep "$span"
    if ! alive; then echo "- -"; return; fi
    c1=$(awk '{print $14 + $15}' "/proc/$pid/stat") b1=$(stat -c %s "$dir/typescript")
    t1=$(date +%s.%N)
    note_load
    awk -v c=$((c1 - c0)) -v b=$((b1 - b0)) -v t0="$t0" -v t1="$t1" -v hz="$hz" \
      'BEGIN { d = t1 - t0; printf "%.2f %.0f\n", 100 * c / hz / d, b / d }'
  }
  sleep 3  # the title is typed out and waits
  local title play status=ok
  title=$(span_of)
  tmux -L "$sock" send-keys Space
  sleep 3
  (
    end=$((SECONDS + span + 1))
    while ((SECONDS < end)); do
      for key in Left Right; do
        for _ in $(seq 20); do tmux -L "$sock" send-keys "$key" Space 2>/dev/null || exit 0; sleep 0.05; done
      done
    done
  ) &
  local keys=$!
  play=$(span_of)
  kill "$keys" 2>/dev/null || true
  wait "$keys" 2>/dev/null || true
  [[ $title == "- -" || $play == "- -" ]] && status=ended-early
  alive && kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 40); do alive || break; sleep 0.05; done
  tmux -L "$sock" kill-server 2>/dev/null || true
  echo "$title $play $status"
}

if [[ ${PICTURE:-0} == 1 ]]; then
  dir=$work/picture
  mkdir -p "$dir/A"
  printf '%-10s' " $speed" >"$dir/A/INV.SPD"
  tmux -u -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -e LANG=C.UTF-8 \
    "sh -c 'echo \$\$ > $dir/pid; exec $bin --console terminal --mute --drive-a $dir/A --trace $dir/trace'"
  until [[ -s $dir/pid ]]; do sleep 0.05; done
  pid=$(cat "$dir/pid")
  sleep 3  # the title has been typed out
  tmux -L "$sock" send-keys Space
  sleep "$span"
  kill -STOP "$pid"
  sleep 0.2
  at_us=$(tail -n 1 "$dir/trace" | cut -d' ' -f1)
  space_ms=$(grep -m1 'ReadKey -> " "' "$dir/trace" | awk '{ printf "%.3f", $1 / 1000 }')
  echo "frozen at virtual ${at_us} us; the space was read at ${space_ms} ms"
  tmux -L "$sock" capture-pane -p
  kill -CONT "$pid"
  kill -TERM "$pid"
  exit 0
fi

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
if ((${#peers[@]})); then
  echo "gulborin: $bin (Speed $speed)${base:+; base: $base}; sound: ${SOUND:-none (--mute)}; peer: $peer ($(dpkg-query -W -f='${Version}' ninvaders))"
else
  echo "gulborin: $bin (Speed $speed)${base:+; base: $base}; sound: ${SOUND:-none (--mute)}; no peer"
fi
echo "tmux $(tmux -V | cut -d' ' -f2), 80x25; $runs runs of ${span} s per phase"
note_load
results=$work/results
for r in $(seq "$runs"); do
  for name in "${mine[@]}" "${peers[@]}"; do
    echo "$name $r $(measure_one "$name" "$r")" >>"$results"
  done
done
note_load

echo
printf '%-10s %4s  %16s %16s  %16s %16s\n' program run "title CPU % core" "title bytes/s" \
  "play CPU % core" "play bytes/s"
while read -r name r tc tb pc pb status; do
  printf '%-10s %4s  %16s %16s  %16s %16s  %s\n' "$name" "$r" "$tc" "$tb" "$pc" "$pb" \
    "$([[ $status == ok ]] || echo "($status)")"
done <"$results"
echo
echo "range over the runs that lasted (min - max):"
for name in "${mine[@]}" "${peers[@]}"; do
  awk -v n="$name" '$1 == n && $7 == "ok" {
      for (i = 3; i <= 6; ++i) { if (!(i in lo) || $i < lo[i]) lo[i] = $i; if (!(i in hi) || $i > hi[i]) hi[i] = $i }
      ++k }
    END { if (!k) { printf "%-10s no complete run\n", n; exit }
      printf "%-10s title %s-%s %% and %s-%s bytes/s; play %s-%s %% and %s-%s bytes/s (%d runs)\n",
        n, lo[3], hi[3], lo[4], hi[4], lo[5], hi[5], lo[6], hi[6], k }' "$results"
done
sort -n "$work/loads" | awk '{ v[NR] = $1 } END {
  printf "load average (1 min) during the runs: %s to %s\n", v[1], v[NR] }'
