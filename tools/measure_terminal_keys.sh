#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# How the terminal console's keys feel where the terminal sends no releases (tmux): taps of
# Right, Left and Space, then Right and Left held for 2 s as a keyboard repeats them (the
# press, a 500 ms repeat delay, then one repeat every 33 ms), sent with tmux send-keys at
# those times. The figures come from the game's trace, on its virtual clock: the cannon's
# column (`Locate 22 <col>` then `PrintText "{7621}"`), the shots fired (the firing tones
# 5000 Hz then 3000 Hz), and the moments the key characters were read.
#
#   tools/measure_terminal_keys.sh build/gulborin [SPEED]
#
# Needs tmux. The game runs with --mute on a temporary drive A:.
set -euo pipefail

bin=$(realpath "${1:?usage: measure_terminal_keys.sh path/to/gulborin [speed]}")
speed=${2:-5}
work=$(mktemp -d)
sock="gulborin-keys-$$"
# The game ended by the server's hang-up still saves to its drive for a moment: the folder is
# removed once it has.
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null || true
  if [[ -n ${KEEP:-} ]]; then
    echo "kept $work"
    return
  fi
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    rm -rf "$work" 2>/dev/null && return
    sleep 0.2
  done
  rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/A"
printf '%-10s' " $speed" > "$work/A/INV.SPD"
trace="$work/trace"

export LANG=C.UTF-8
tmux -u -L "$sock" -f /dev/null new-session -d -x 80 -y 25 -e LANG=C.UTF-8 \
  "$bin --console terminal --mute --drive-a $work/A --trace $trace; sleep 600"

now_us() { echo "${EPOCHREALTIME/./}"; }
sleep_until() {  # a wall time in microseconds
  local left=$(($1 - $(now_us)))
  ((left > 0)) && sleep "$(printf '%d.%06d' $((left / 1000000)) $((left % 1000000)))"
  return 0
}
key() { tmux -L "$sock" send-keys "$1"; }
size() { stat -c %s "$trace"; }

# What the trace shows after byte offset $1: "<column before> <column after> <shots>
# <destroyed or not in play> <first key read ms> <key reads> <last key read ms> <longest still ms between
# the second and the last key read> <ms from the last key read to the last move>".
analyse() {
  local from=$1 code=$2
  {
    head -c "$from" "$trace" | grep -a -A1 '^[0-9]* Locate 22 ' | grep -a -B1 'PrintText "{7621}"' |
      grep -a 'Locate 22' | tail -n 1 | sed 's/^/B /'
    tail -c +"$((from + 1))" "$trace"
  } | awk -v code="$code" '
    $1 == "B" { col = $5; before = col; next }
    { t = $1 / 1000 }
    prev_locate && $2 == "PrintText" && $3 == "\"{7621}\"" {
      draws++
      if (loc_col != col) { col = loc_col; last_move = t; if (reads >= 2 && !edge) moves[++nm] = t
                            if (col == 2 || col == 76) { edge = 1; edge_at = t } }
    }
    { prev_locate = ($2 == "Locate" && $3 == 22); if (prev_locate) loc_col = $4 }
    $2 == "Tone" && $3 == 3000 && last_tone == 5000 { shots++ }
    $2 == "Tone" { last_tone = $3 }
    $2 == "SetBackdrop" && $3 == 4 { destroyed = 1 }
    $2 == "ReadKey" && $4 == "\"" code "\"" { if (!reads) first_read = t; reads++; last_read = t; if (reads == 2) second = t }
    END {
      still = 0
      if (reads >= 2) { p = second; for (i = 1; i <= nm && moves[i] <= last_read; i++) { if (moves[i] - p > still) still = moves[i] - p; p = moves[i] }
                        end = edge ? edge_at : last_read; if (end - p > still) still = end - p }
      # Not in play all along (the cannon is drawn at every tick in play): as if destroyed.
      if (draws < 60) destroyed = 1
      printf "%d %d %d %d %.1f %d %.1f %.1f %.1f\n", before, col, shots, destroyed, first_read, reads,
        last_read, still, last_move - last_read
    }'
}

# The title, then play: Space, and the cannon drawn on row 22 at every tick. The game is
# over when the cannon is destroyed; then it is started again from its title.
play() {
  until tmux -L "$sock" capture-pane -p | grep -q '終了します）'; do sleep 0.1; done
  sleep 1  # the title flushes the key buffer once it is typed out
  local from; from=$(size)
  key Space
  until (($(tail -c +"$((from + 1))" "$trace" | grep -ac 'PrintText "{7621}"') > 60)); do sleep 0.1; done
  sleep 0.5
}
play

tap() {  # key, trace code: one tap, the cannon's columns or the shots
  local tries=0 r
  while :; do
    local from; from=$(size)
    key "$1"
    sleep 1.2
    r=$(analyse "$from" "$2")
    read -r b a s d _ <<<"$r"
    if ((d == 0)) || ((++tries == 3)); then break; fi
    play  # the cannon was destroyed: again in a new game
  done
  echo "$r"
}

hold() {  # key, trace code, ms: held that long as a keyboard repeats it
  local tries=0 r from t0 t
  while :; do
    from=$(size)
    t0=$(now_us)
    key "$1"
    for ((t = 500000; t <= $3 * 1000; t += 33000)); do sleep_until $((t0 + t)); key "$1"; done
    sleep 1.2
    r=$(analyse "$from" "$2")
    read -r b a s d _ <<<"$r"
    if ((d == 0)) || ((++tries == 3)); then break; fi
    play
  done
  echo "$r"
}

printf 'Speed %s, tmux %s (no key releases)\n' "$speed" "$(tmux -V | cut -d' ' -f2)"
for k in Right Left; do
  code='\\x1C'; [[ $k == Left ]] && code='\\x1D'
  moved=""
  for _ in 1 2 3; do
    read -r b a s d _ <<<"$(tap "$k" "$code")"
    moved+=" $((a > b ? a - b : b - a))"
  done
  printf '%-28s columns moved:%s\n' "one tap of $k (three taps)" "$moved"
done
shots=""
for _ in 1 2 3; do
  read -r b a s d _ <<<"$(tap Space ' ')"
  shots+=" $s"
  sleep 0.5
done
printf '%-28s shots fired:%s\n' "one tap of Space (three taps)" "$shots"

# Held (a 500 ms delay, then every 33 ms): 1 s each way ends mid-field, which shows where
# the cannon stops; 2 s crosses the field, from one edge to the other (the edge ends the
# still figure).
column_now() {
  grep -a -A1 '^[0-9]* Locate 22 ' "$trace" | grep -a -B1 'PrintText "{7621}"' | grep -a 'Locate 22' |
    tail -n 1 | cut -d' ' -f4
}
for run in "Right 2000" "Left 1000" "Left 2000" "Right 1000"; do
  read -r k ms <<<"$run"
  # A 1 s hold is to end mid-field: it starts near the far edge (a new game, after the
  # cannon was destroyed, starts at column 8), so the cannon is taken there first.
  if ((ms == 1000)); then
    c=$(column_now)
    if [[ $k == Left ]] && ((c < 50)); then hold Right '\\x1C' 1500 >/dev/null; sleep 0.5; fi
    if [[ $k == Right ]] && ((c > 26)); then hold Left '\\x1D' 1500 >/dev/null; sleep 0.5; fi
  fi
  code='\\x1C'; [[ $k == Left ]] && code='\\x1D'
  read -r b a s d first reads last still after <<<"$(hold "$k" "$code" "$ms")"
  printf '%-28s column %2d -> %2d, %d key reads over %4.0f ms; longest still from the first\n' \
    "$k held $ms ms" "$b" "$a" "$reads" "$(awk -v a="$last" -v b="$first" 'BEGIN{print a-b}')"
  if ((a == 2 || a == 76)); then
    stop="at the edge"
  else
    stop=$(printf 'its last move %.0f ms after the last repeat' "$after")
  fi
  printf '%-28s repeat on %.0f ms; %s%s\n' "" "$still" "$stop" \
    "$( ((d)) && echo ' (the cannon was destroyed meanwhile)')"
  sleep 1
done
key Escape
