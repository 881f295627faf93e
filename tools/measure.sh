#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Measures what gulborin costs: installs what it needs, builds (RelWithDebInfo), and prints
# each figure with its reference and the command behind it.
#   tools/measure.sh PART [BUILD_DIR]     (default build; REPEAT=n benchmark runs, default 5)
# PART:
#   headless  ticks and virtual seconds per wall second (trace off and on), one tick, one
#             full-screen picture, start-up in process and of the binary, peak memory
#   terminal  the terminal console's CPU and bytes beside ninvaders (tools/measure_terminal.sh)
#   window    the window console's CPU under Xvfb at scales 1 and 2, and fullscreen filling
#             with the CRT look (tools/measure_window.sh)
#   keys      key to screen in the terminal (tools/key_latency.py) and the window
#             (tools/window_key_latency.py), and how taps and holds
#             move the cannon there (tools/measure_terminal_keys.sh)
#   tones     when the beeper's tones are heard against the trace (tools/measure_tone_starts.sh)
#   page      the page's size, load time and CPU in headless Chromium
#   all       every part above, in that order
# The helpers run on their own too; each says how at its top.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tools=$top/tools
usage() { sed -n '3,15p' "$0" | sed 's/^# \{0,1\}//'; }
part=${1:-}
case "$part" in
  headless|terminal|window|keys|tones|page|all) ;;
  -h|--help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac
build=$(realpath -m "${2:-$top/build}")
repeat=${REPEAT:-5}
jobs=${GULBORIN_JOBS:-$(nproc)}
"$top/scripts/setup.sh" g++ cmake make pkg-config libsdl2-dev libx11-dev unifont xfonts-shinonome \
  pcf2bdf libgtest-dev libbenchmark-dev time python3 xvfb xauth xdotool tmux bc bsdutils procps
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs" --target gulborin gulborin_bench window_measure >/dev/null
bin="$build/gulborin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

header() {  # title, reference, command
  printf '\n=== %s\n    reference: %s\n    command:   %s\n' "$1" "$2" "$3"
}

measure_headless() {
  header "the headless console in process (min / median of $repeat runs; a rate: max / median)" \
    "at least 100,000 ticks a wall second with the trace off (BM_TickTraceOff ticks/s)" \
    "$build/gulborin_bench --benchmark_repetitions=$repeat"
  "$build/gulborin_bench" --benchmark_repetitions="$repeat" --benchmark_format=json \
    >"$work/bench.json" 2>/dev/null
  python3 - "$work/bench.json" <<'EOF'
import json, statistics, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    runs.setdefault(b["run_name"], []).append(b)
def show(value, unit=""):
    for limit, suffix in ((1e9, "G"), (1e6, "M"), (1e3, "k")):
        if value >= limit:
            return f"{value / limit:.3g}{suffix}{unit}"
    return f"{value:.3g}{unit}"
def duration(ns):
    for limit, unit in ((1e9, "s"), (1e6, "ms"), (1e3, "us")):
        if ns >= limit:
            return f"{ns / limit:.3g} {unit}"
    return f"{ns:.3g} ns"
for name, rs in runs.items():
    ns = sorted(r["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[r["time_unit"]] for r in rs)
    line = f"{name:32s} time {duration(ns[0])} / {duration(statistics.median(ns))}"
    for counter in ("ticks/s", "virtual_s/s", "virtual_s_per_s", "polls_per_s"):
        if counter in rs[0]:
            values = sorted(r[counter] for r in rs)
            # For a rate the best run is the highest.
            line += f"   {counter} {show(values[-1])} / {show(statistics.median(values))}"
    print(line)
EOF

  # The title's first character: the first text written after start-up's glyph set.
  "$bin" --console headless --until 5000 --trace "$work/trace" >/dev/null 2>&1 || true
  first_us=$(awk '$2 == "PrintText" { print $1; exit }' "$work/trace")
  until_ms=$(printf '%d.%03d' $((first_us / 1000)) $((first_us % 1000)))
  runs=200
  header "start-up of the binary to the title's first character (virtual ${until_ms} ms; $runs runs, min / median)" \
    "under one frame (16.7 ms)" \
    "$bin --console headless --until $until_ms"
  for _ in $(seq "$runs"); do
    a=$(date +%s%N)
    "$bin" --console headless --until "$until_ms" >/dev/null 2>&1
    b=$(date +%s%N)
    echo $(((b - a) / 1000))
  done | sort -n | awk '{ v[NR] = $1 } END { printf "   %.2f ms / %.2f ms\n", v[1] / 1000, v[int((NR + 1) / 2)] / 1000 }'

  # Ten virtual minutes of games: the space bar starts each game and fires, the cannon
  # sweeps left and right.
  for ((t = 8000; t < 600000; t += 4000)); do
    echo "$t type space"
    echo "$t down space"
    if (((t / 4000) % 2)); then echo "$t up right"; echo "$t down left"; else echo "$t up left"; echo "$t down right"; fi
  done >"$work/script"
  for trace in off on; do
    args=(--console headless --input "$work/script" --until 600000 --drive-a "$work/none")
    [[ $trace == on ]] && args+=(--trace "$work/long-trace")
    header "peak memory and wall time, 10 virtual minutes of play, trace $trace (min / median of $repeat)" \
      "earlier runs: about 9 MB resident, the trace making no difference" \
      "/usr/bin/time -v $bin ${args[*]}"
    for _ in $(seq "$repeat"); do
      /usr/bin/time -v "$bin" "${args[@]}" 2>&1 >/dev/null |
        awk -F': ' '/Maximum resident/ { rss = $2 } /Elapsed \(wall/ { wall = $2 } END { print rss, wall }'
    done | sort -n | awk '{ r[NR] = $1; w[NR] = $2 } END {
      printf "   peak RSS %d kB / %d kB (min / median of %d), wall %s / %s\n",
        r[1], r[int((NR + 1) / 2)], NR, w[1], w[int((NR + 1) / 2)] }'
  done
  [[ -f "$work/long-trace" ]] && echo "   (trace of $(wc -l <"$work/long-trace") lines)"
}

measure_terminal() {
  header "the terminal console beside a peer" \
    "Debian's ninvaders in the same 80x25 tmux session, the same keys" \
    "tools/measure_terminal.sh $bin"
  "$tools/measure_terminal.sh" "$bin"
  header "the terminal console beside a peer, with a sound device" \
    "ninvaders in the same run: the title at or below its figure" \
    "SOUND=dummy tools/measure_terminal.sh $bin"
  SOUND=dummy "$tools/measure_terminal.sh" "$bin"
}

measure_window() {
  header "the window console under Xvfb (disk audio)" \
    "the title waiting: at most 1 % of a core; play costing about the same at every scale" \
    "SCALES=\"1 2\" RUNS=3 tools/measure_window.sh $build 10"
  SCALES="1 2" RUNS=3 "$tools/measure_window.sh" "$build" 10
  header "the window console fullscreen at 1920x1080, filling, with the CRT look" \
    "the same window letterboxed at whole multiples, above" \
    "LOOK=\"fullscreen fill crt\" SCREEN=1920x1080 RUNS=3 tools/measure_window.sh $build 10"
  LOOK="fullscreen fill crt" SCREEN=1920x1080 RUNS=3 "$tools/measure_window.sh" "$build" 10
}

measure_keys() {
  header "key to screen in the terminal (a pty, no kitty keyboard protocol)" \
    "what the console adds: under one frame (16.7 ms) at the median" \
    "tools/key_latency.py --presses 30 $bin"
  "$tools/key_latency.py" --presses 30 "$bin"
  header "key to screen in the window (Xvfb, XDAMAGE)" \
    "what the console adds: p90 under one frame (16.7 ms), median under 5 ms" \
    "xvfb-run -a -s \"-screen 0 1920x1080x24\" tools/window_key_latency.py --presses 30 $bin"
  "$top/scripts/setup.sh" python3-xlib xvfb xauth
  xvfb-run -a -s "-screen 0 1920x1080x24" "$tools/window_key_latency.py" --presses 30 "$bin"
  header "taps and holds in tmux, which sends no key releases" \
    "a tap of Right or Left: 4 to 6 columns at Speed 5; a tap of Space: one shot" \
    "tools/measure_terminal_keys.sh $bin"
  "$tools/measure_terminal_keys.sh" "$bin"
}

measure_tones() {
  header "tone starts against the trace's schedule (a private PulseAudio pipe sink)" \
    "every start within 1 ms of its time and no tone lost or cut (on an idle machine)" \
    "tools/measure_tone_starts.sh pulse $build 60"
  "$tools/measure_tone_starts.sh" pulse "$build" 60
  header "tone starts after the beeper has rested (a play with silences of over half a second)" \
    "the same bound: within 1 ms, none lost or cut" \
    "PLAY=still tools/measure_tone_starts.sh pulse $build 60"
  PLAY=still "$tools/measure_tone_starts.sh" pulse "$build" 60
}

measure_page() {
  if [[ -x $tools/measure_page.sh ]]; then
    header "the page in headless Chromium" "the figures in docs/performance.md" \
      "tools/measure_page.sh"
    "$tools/measure_page.sh"
    return
  fi
  local web_build=$build-web
  header "the page in headless Chromium (--disable-gpu: the CPU includes software compositing)" \
    "an earlier run: 389 ms to the first character, 4.4 % title waiting, 22.8 % in play" \
    "GULBORIN_WEB_BUILD=$web_build scripts/web.sh --build-only; node tests/web/measure.js 10"
  local packages=(emscripten nodejs chromium brotli)
  # A node from elsewhere brings its own npm, which Debian's would conflict with.
  command -v npm >/dev/null 2>&1 || packages+=(npm)
  "$top/scripts/setup.sh" "${packages[@]}"
  GULBORIN_WEB_BUILD=$web_build "$top/scripts/web.sh" --build-only >"$work/web.log" 2>&1 ||
    { tail -n 20 "$work/web.log"; return 1; }
  (cd "$top/tests/web" && { [[ -d node_modules ]] || npm ci --no-audit --no-fund >/dev/null; } &&
    GULBORIN_SITE=$web_build/site GULBORIN_BINARY=$bin node measure.js 10)
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "gulborin $("$bin" --version | head -n 1 | cut -d' ' -f2) at" \
  "$(git -C "$top" rev-parse --short HEAD 2>/dev/null || echo '?'), $(date -u '+%F %H:%M UTC')"
echo "build: $build ($(grep -m1 CMAKE_BUILD_TYPE: "$build/CMakeCache.txt" | cut -d= -f2))"
if [[ $part == all ]]; then
  parts=(headless terminal window keys tones page)
else
  parts=("$part")
fi
failed=()
for p in "${parts[@]}"; do
  "measure_$p" || { echo "    (the $p measurement failed)"; failed+=("$p"); }
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
((${#failed[@]} == 0)) || { echo "failed: ${failed[*]}"; exit 1; }
