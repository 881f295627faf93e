#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Measures what gulborin costs, each figure with the command behind it:
#   headless ticks and virtual seconds per wall second (trace off and on), one tick, one
#   full-screen picture, start-up in process (gulborin_bench, repeated);
#   start-up of the binary to the title's first character; peak memory of a long headless
#   run (trace off and on); CPU of the window console (Xvfb) and of the terminal console
#   (tmux) while the title waits and in play, through their own measuring tools.
#   tools/measure.sh [BUILD_DIR]     (default build; REPEAT=n runs, default 5)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
repeat=${REPEAT:-5}
"$top/scripts/setup.sh" g++ cmake make pkg-config libsdl2-dev unifont libgtest-dev libbenchmark-dev \
  time python3 xvfb xauth xdotool tmux bc bsdutils
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"${GULBORIN_JOBS:-$(nproc)}" --target gulborin gulborin_bench >/dev/null
bin="$build/gulborin"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')," \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "build: $build ($(grep -m1 CMAKE_BUILD_TYPE: "$build/CMakeCache.txt" | cut -d= -f2))"

echo
echo "== $build/gulborin_bench --benchmark_repetitions=$repeat  (min / median of $repeat runs)"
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
for name, rs in runs.items():
    ns = sorted(r["real_time"] * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[r["time_unit"]] for r in rs)
    line = f"{name:28s} time {show(ns[0] / 1e9, 's')} / {show(statistics.median(ns) / 1e9, 's')}"
    for counter in ("ticks/s", "virtual_s/s", "virtual_s_per_s", "polls_per_s"):
        if counter in rs[0]:
            values = sorted(r[counter] for r in rs)
            # For a rate the best run is the highest.
            line += f"   {counter} {show(values[-1])} / {show(statistics.median(values))}"
    print(line)
EOF

echo
# The title's first character: the first text written after start-up's glyph set.
"$bin" --console headless --until 5000 --trace "$work/trace" >/dev/null 2>&1 || true
first_us=$(awk '$2 == "PrintText" { print $1; exit }' "$work/trace")
until_ms=$(printf '%d.%03d' $((first_us / 1000)) $((first_us % 1000)))
runs=200
echo "== start-up of the binary to the title's first character (virtual ${until_ms} ms; the run stops at the first wait after it):"
echo "   $bin --console headless --until $until_ms   ($runs runs, min / median)"
for _ in $(seq "$runs"); do
  a=$(date +%s%N)
  "$bin" --console headless --until "$until_ms" >/dev/null 2>&1
  b=$(date +%s%N)
  echo $(((b - a) / 1000))
done | sort -n | awk '{ v[NR] = $1 } END { printf "   %.2f ms / %.2f ms\n", v[1] / 1000, v[int((NR + 1) / 2)] / 1000 }'

echo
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
  echo "== peak memory and wall time, 10 virtual minutes, trace $trace:"
  echo "   /usr/bin/time -v $bin ${args[*]}"
  for _ in $(seq "$repeat"); do
    /usr/bin/time -v "$bin" "${args[@]}" 2>&1 >/dev/null |
      awk -F': ' '/Maximum resident/ { rss = $2 } /Elapsed \(wall/ { wall = $2 } END { print rss, wall }'
  done | sort -n | awk '{ r[NR] = $1; w[NR] = $2 } END {
    printf "   peak RSS %d kB / %d kB (min / median of %d), wall %s / %s\n",
      r[1], r[int((NR + 1) / 2)], NR, w[1], w[int((NR + 1) / 2)] }'
done
[[ -f "$work/long-trace" ]] && echo "   (trace of $(wc -l <"$work/long-trace") lines)"

echo
echo "== window console under Xvfb: $top/tools/measure_window.sh $build 30"
"$top/tools/measure_window.sh" "$build" 30 || echo "   (the window measurement failed)"
echo
echo "== terminal console in tmux: $top/tools/measure_terminal.sh $bin 5 10"
"$top/tools/measure_terminal.sh" "$bin" 5 10 || echo "   (the terminal measurement failed)"
