#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Measures when the beeper's tones are heard against when the game scheduled them: plays
# SECONDS of the game in the terminal console (tmux) with --trace, captures what the audio
# device was given, finds each start of sound after a silence and compares it with the
# trace's virtual time through the run's own mapping (offset and rate fitted on the run),
# then prints the error distribution and the tones lost or cut.
#   tools/measure_tone_starts.sh [pulse|disk] [BUILD_DIR] [SECONDS]     (PLAY=still: see below)
# pulse: a private PulseAudio server whose pipe sink keeps the system clock (the figure for
#        timing); disk: SDL's disk driver, whose clock runs a few per cent off the wall's.
# KEEP=DIR keeps the trace and the capture (float32, mono, 48 kHz) in DIR.
# AUDIO_LOG=FILE keeps the beeper's log of its device there: each opening, tone handed over
# and callback with its wall time (how a device wakes, how evenly it calls back).
# CORES=LIST pins the game to those cores (taskset -c), and BUSY=N runs N busy loops there
# beside it, to see the tones of a machine that is busy where the game runs.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
driver=${1:-pulse}
build=${2:-$top/build}
seconds=${3:-60}
case "$driver" in pulse | disk) ;; *)
  echo "measure_tone_starts: the driver is pulse or disk, not '$driver'" >&2
  exit 2
  ;;
esac
packages=(tmux python3)
[[ $driver == pulse ]] && packages+=(pulseaudio)
"$top/scripts/setup.sh" "${packages[@]}"
cmake --build "$build" --target gulborin >/dev/null
bin="$build/gulborin"
work=$(mktemp -d)
pulse_pid=""
reader_pid=""
busy_pids=()
cleanup() {
  # A killed loop's wait fails: under errexit that would end the trap before the others.
  for pid in "${busy_pids[@]}"; do { kill "$pid" && wait "$pid"; } 2>/dev/null || true; done
  tmux -L "gulborin-tones-$$" kill-server 2>/dev/null || true
  [[ -n $pulse_pid ]] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
  [[ -n $reader_pid ]] && kill "$reader_pid" 2>/dev/null && wait "$reader_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/A"
printf ' 5        ' >"$work/A/INV.SPD"

# The play: start from the title, fire all the time, sweep left and right (the keys typed
# as they are pressed; this play keeps to the game for a minute and more). PLAY=still
# starts a game and stands still, to be shot and to lose, with silences between (the
# beeper rests in each longer than half a second and wakes for the next tone).
if [[ ${PLAY:-} == still ]]; then
  {
    for ((t = 2000; t < seconds * 1000 - 4000; t += 20000)); do echo "$t type space"; done
    echo "$((seconds * 1000)) end"
  } >"$work/play.txt"
else
  {
    echo "2000 type space"
    echo "3000 down space"
    echo "3000 down left"
    key=left
    for ((t = 8000; t < seconds * 1000 - 4000; t += 8000)); do
      echo "$t up $key"
      [[ $key == left ]] && key=right || key=left
      echo "$t down $key"
    done
    echo "$((seconds * 1000)) end"
  } >"$work/play.txt"
fi

capture="$work/capture.raw"
env_line=""
if [[ $driver == pulse ]]; then
  mkfifo "$work/sink"
  cat "$work/sink" >"$capture" &
  reader_pid=$!
  mkdir -m 700 "$work/runtime"
  XDG_RUNTIME_DIR="$work/runtime" HOME="$work" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
    --use-pid-file=no --disable-shm=yes -F /dev/null \
    --load="module-native-protocol-unix socket=$work/pulse.sock auth-anonymous=1" \
    --load="module-pipe-sink file=$work/sink format=float32le rate=48000 channels=1 use_system_clock_for_timing=yes" \
    >"$work/pulse.log" 2>&1 &
  pulse_pid=$!
  for _ in $(seq 50); do [[ -S $work/pulse.sock ]] && break; sleep 0.1; done
  [[ -S $work/pulse.sock ]] || {
    echo "measure_tone_starts: PulseAudio did not start:" >&2
    cat "$work/pulse.log" >&2
    exit 1
  }
  env_line="SDL_AUDIODRIVER=pulseaudio PULSE_SERVER=unix:$work/pulse.sock"
else
  env_line="SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=$capture"
fi

pin=""
if [[ -n ${CORES:-} ]]; then
  pin="taskset -c $CORES"
  for ((n = 0; n < ${BUSY:-0}; n++)); do
    taskset -c "$CORES" sh -c 'while :; do :; done' &
    busy_pids+=($!)
  done
elif [[ ${BUSY:-0} != 0 ]]; then
  echo "measure_tone_starts: BUSY needs CORES, the cores to keep busy" >&2
  exit 2
fi

tmux -L "gulborin-tones-$$" -f /dev/null new-session -d -s m -x 80 -y 25 \
  "LANG=C.UTF-8 GULBORIN_AUDIO_LOG=${AUDIO_LOG:-} $env_line $pin '$bin' --console terminal --drive-a '$work/A' --replay '$work/play.txt' \
     --trace '$work/trace.txt' 2>'$work/stderr.txt'; tmux -L gulborin-tones-$$ wait-for -S done"
tmux -L "gulborin-tones-$$" wait-for done
if [[ $driver == pulse ]]; then
  sleep 0.5  # the sink's last buffers
  kill "$pulse_pid" && wait "$pulse_pid" 2>/dev/null || true
  pulse_pid=""
  wait "$reader_pid" 2>/dev/null || true
  reader_pid=""
fi
[[ -s $work/stderr.txt ]] && sed 's/^/gulborin: /' "$work/stderr.txt" >&2

if [[ -n ${KEEP:-} ]]; then
  mkdir -p "$KEEP"
  cp "$work/trace.txt" "$capture" "$KEEP/"
fi
echo "$driver, $seconds s of play in the terminal console ($bin)${CORES:+, on cores $CORES}${CORES:+ with ${BUSY:-0} busy loops}"
python3 - "$work/trace.txt" "$capture" <<'EOF'
import array, statistics, sys

RATE = 48000
# The scheduled tones, in virtual microseconds.
tones = []
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    words = line.split()
    if len(words) >= 4 and words[1] == "Tone":
        tones.append([int(words[0]), round(float(words[3]) * 1e6 / 18.2), int(words[2])])
    elif len(words) >= 2 and words[1] == "Beep":
        tones.append([int(words[0]), round(0.1 * 1e6 / 18.2), 2000])
if not tones:
    sys.exit("measure_tone_starts: the trace holds no tones")
# Each tone sounds until its end or the next one's start; runs of sound between silences.
for a, b in zip(tones, tones[1:]):
    a[1] = min(a[1], b[0] - a[0])
tones = [t for t in tones if t[1] > 0]
runs = []  # [start_us, end_us, first tone, last tone]
for i, (start, length, _) in enumerate(tones):
    if runs and start <= runs[-1][1]:
        runs[-1][1] = start + length
        runs[-1][3] = i
    else:
        runs.append([start, start + length, i, i])

samples = array.array("f")
with open(sys.argv[2], "rb") as f:
    samples.frombytes(f.read())
# Runs of sound in the capture: a silence is at least a millisecond of zero.
heard = []
quiet = 0
for i, x in enumerate(samples):
    if abs(x) > 1e-6:
        if heard and i - heard[-1][1] < RATE // 1000:
            heard[-1][1] = i + 1
        else:
            heard.append([i, i + 1])
if not heard:
    sys.exit("measure_tone_starts: the capture holds no sound")

def match(offset, rate, window, until_us=None):
    """Each scheduled run with the heard run starting nearest to where it maps, if close."""
    pairs, j = [], 0
    for n, r in enumerate(runs):
        if until_us is not None and r[0] > until_us:
            break
        want = offset + rate * r[0]
        while j + 1 < len(heard) and heard[j + 1][0] <= want:
            j += 1
        best = min((k for k in (j, j + 1) if k < len(heard)), key=lambda k: abs(heard[k][0] - want))
        if abs(heard[best][0] - want) <= window:
            pairs.append((n, best))
    return pairs

def fit(pairs, free_rate):
    xs = [runs[n][0] for n, _ in pairs]
    ys = [heard[k][0] for _, k in pairs]
    if not free_rate or len(pairs) < 3 or max(xs) - min(xs) < 500_000:
        return statistics.median(y - RATE / 1e6 * x for x, y in zip(xs, ys)), RATE / 1e6
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    rate = sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)
    return my - rate * mx, rate

# A first mapping from the first sound heard, which is the first scheduled; then offset and
# rate fitted on the matches over a stretch that doubles (a device a few per cent off
# drifts by seconds in a minute), then on all with a narrowing window.
first_us = runs[0][0]
offset, rate = heard[0][0] - RATE / 1e6 * first_us, RATE / 1e6
horizon = 1_000_000
while True:
    pairs = match(offset, rate, 0.05 * RATE, first_us + horizon)
    if pairs:
        offset, rate = fit(pairs, True)
    if first_us + horizon > runs[-1][0]:
        break
    horizon *= 2
for window in (0.02, 0.01):
    offset, rate = fit(match(offset, rate, window * RATE), True)
pairs = match(offset, rate, 0.01 * RATE)
error_of = {n: abs(heard[k][0] - (offset + rate * runs[n][0])) / RATE * 1000 for n, k in pairs}
errors = sorted(error_of.values())
# The starts that follow a silence long enough for the beeper to rest (half a second).
woken = sorted(error_of[n] for n in error_of if n == 0 or runs[n][0] - runs[n - 1][1] > 500_000)

# Lost or cut: each scheduled run is looked for where the last one found puts it (a device
# whose clock wanders is followed), and its tones are heard when their stretch lies within
# that heard run, a millisecond and 3 per cent of the run's length either way.
lost = 0
lost_in = []  # the virtual start (s) of each run that lost a tone
follow = offset
for start, end, first, last in runs:
    want = follow + rate * start
    k = min(range(len(heard)), key=lambda k: abs(heard[k][0] - want))
    if abs(heard[k][0] - want) > 0.05 * RATE:
        lost += last - first + 1
        lost_in.append(start / 1e6)
        continue
    h = heard[k]
    follow = h[0] - rate * start
    tolerance = RATE / 1000 + 0.03 * rate * (end - start)
    for t in tones[first : last + 1]:
        a, b = follow + rate * t[0], follow + rate * (t[0] + t[1])
        if a < h[0] - tolerance or b > h[1] + tolerance:
            lost += 1
            if not lost_in or lost_in[-1] != start / 1e6:
                lost_in.append(start / 1e6)

def percentile(values, p):
    return values[min(len(values) - 1, int(p / 100 * len(values)))]

print(f"  tones scheduled {len(tones)}, starts after a silence {len(runs)}, matched {len(pairs)}")
print(f"  the run's own mapping: {rate * 1e6:.1f} samples per virtual second")
print(f"  tone start error (ms): max {errors[-1]:.2f}, 99th percentile {percentile(errors, 99):.2f}, "
      f"median {statistics.median(errors):.2f}")
if woken:
    print(f"  of those, after a silence of over half a second: {len(woken)}, error max {woken[-1]:.2f}, "
          f"median {statistics.median(woken):.2f}")
print(f"  tones lost or cut: {lost}" +
      (f", in the runs of sound from {', '.join(f'{s:.3f}' for s in lost_in)} s" if lost_in else ""))
EOF
