#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-2.0-or-later
# Builds gulborin and runs its whole test suite (installing what it needs):
#   1. the normal build and every test;
#   2. the same tests again on a build with AddressSanitizer and UndefinedBehaviorSanitizer,
#      failing on any report;
#   3. each libFuzzer target for a bounded time from its committed seed corpus;
#   4. as root, the Debian package built, installed, run and purged (scripts/package_test.sh),
#      then a whole release of the working tree made and checked (tests/release_test.sh);
#   5. the browser build (scripts/web.sh) and its tests in headless Chromium (tests/web/).
# Knobs (environment): GULBORIN_BUILD (build tree, default build; the sanitizer and fuzz
# trees are that name with -asan and -fuzz), GULBORIN_JOBS (default nproc),
# GULBORIN_FUZZ_SECONDS (per target, default 60; 0 skips fuzzing),
# GULBORIN_SOAK_SESSIONS (whole sessions the soak test plays, default in the test),
# GULBORIN_PACKAGE_TEST (0 skips the package step), GULBORIN_WEB_TEST (0 skips the browser step).
# The last line names every stage that did not run; under CI (CI set) a stage that cannot run
# here fails the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" g++ cmake make pkg-config libsdl2-dev libx11-dev unifont libgtest-dev libbenchmark-dev \
  xfonts-shinonome pcf2bdf appstream desktop-file-utils man-db bsdextrautils zsh \
  xvfb xauth xdotool imagemagick x11-apps x11-utils tmux sox clang libclang-rt-14-dev strace
werror=OFF
[[ -n "${CI:-}" ]] && werror=ON
jobs=${GULBORIN_JOBS:-$(nproc)}
build=${GULBORIN_BUILD:-$top/build}
fuzz_seconds=${GULBORIN_FUZZ_SECONDS:-60}
started=$SECONDS
step() { printf '\n=== %s (%ds so far)\n' "$*" $((SECONDS - started)); }
# Stages that did not run, with why: named again on the last line. A stage left out by a knob
# is the caller's choice; one that cannot run here fails the run under CI, whose machine can
# always install what it needs.
skipped=()
cannot_run() {
  echo "skipped: $1"
  skipped+=("$1")
  if [[ -n "${CI:-}" ]]; then
    echo "under CI every stage must run; failing"
    exit 1
  fi
}

step "build and test"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGULBORIN_WERROR=$werror
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure -j"$jobs"

step "build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S "$top" -B "$build-asan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGULBORIN_WERROR=$werror \
  -DGULBORIN_SANITIZE=ON -DGULBORIN_BENCH=OFF
cmake --build "$build-asan" -j"$jobs"
# Any report aborts the process that made it, and so fails its test. Leaks are looked for in
# everything but the game in an X window, with only the system's D-Bus library forgiven (SDL's
# session bus connection). The window's runs leave a few bytes of Mesa and X extension
# modules that SDL loads and unloads itself; once unloaded LSan cannot name them for a
# suppression, so those runs have every other check but not the leak check.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$top/scripts/lsan-suppressions.txt:print_suppressions=0
x_window_tests='WindowFrontEnd\.|WindowDrawingTest\.|RoundTrip\.Window'
ctest --test-dir "$build-asan" --output-on-failure -j"$jobs" -E "$x_window_tests"
ASAN_OPTIONS=${ASAN_OPTIONS/detect_leaks=1/detect_leaks=0} \
  ctest --test-dir "$build-asan" --output-on-failure -j"$jobs" -R "$x_window_tests"
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

if [[ "$fuzz_seconds" -le 0 ]]; then
  skipped+=("fuzzing (GULBORIN_FUZZ_SECONDS=$fuzz_seconds)")
else
  step "fuzz each target for ${fuzz_seconds}s"
  CC=clang CXX=clang++ cmake -S "$top" -B "$build-fuzz" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGULBORIN_FUZZ=ON -DGULBORIN_TESTS=OFF -DGULBORIN_BENCH=OFF
  cmake --build "$build-fuzz" -j"$jobs"
  # One target's run; its verdict is its exit status, its output in its log.
  fuzz_one() {
    local corpus=$1 target fuzzer work artifacts
    target=$(basename "$corpus")
    fuzzer="$build-fuzz/fuzz/fuzz_$target"
    [[ -x "$fuzzer" ]] || { echo "fuzz_$target was not built"; return 1; }
    # New inputs go to a scratch copy; the committed corpus stays as it is.
    work="$build-fuzz/corpus/$target"
    artifacts="$build-fuzz/artifacts/$target"
    mkdir -p "$work" "$artifacts"
    "$fuzzer" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/" "$work" "$corpus" \
      >"$build-fuzz/fuzz_$target.log" 2>&1
  }
  # The targets run side by side, as many at once as there are jobs: each is one process,
  # and leaves its exit status beside its log.
  failed=()
  rm -f "$build-fuzz"/fuzz_*.status
  for corpus in "$top"/fuzz/corpus/*/; do
    while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
    target=$(basename "$corpus")
    echo "fuzz_$target: ${fuzz_seconds}s"
    (
      status=0
      fuzz_one "$corpus" || status=$?
      echo "$status" >"$build-fuzz/fuzz_$target.status"
    ) &
  done
  wait
  for corpus in "$top"/fuzz/corpus/*/; do
    target=$(basename "$corpus")
    if [[ "$(cat "$build-fuzz/fuzz_$target.status" 2>/dev/null)" != 0 ]]; then
      tail -n 40 "$build-fuzz/fuzz_$target.log" 2>/dev/null || true
      echo "fuzz_$target found a fault or did not run; any input is in" \
        "$build-fuzz/artifacts/$target/. Keep it in fuzz/regressions/$target/ once it is fixed."
      failed+=("$target")
    else
      grep -E '^stat::number_of_executed_units' "$build-fuzz/fuzz_$target.log" || true
    fi
  done
  if [[ ${#failed[@]} -gt 0 ]]; then
    echo "fuzzing failed: ${failed[*]}"
    exit 1
  fi
fi
if [[ "${GULBORIN_PACKAGE_TEST:-1}" == 0 ]]; then
  skipped+=("the Debian package (GULBORIN_PACKAGE_TEST=0)")
else
  step "the Debian package"
  GULBORIN_JOBS=$jobs "$top/scripts/package_test.sh"
  step "a release of the working tree"
  GULBORIN_JOBS=$jobs GULBORIN_RELEASE_TEST=1 ctest --test-dir "$build" -L release --output-on-failure
fi
if [[ "${GULBORIN_WEB_TEST:-1}" == 0 ]]; then
  skipped+=("the browser (GULBORIN_WEB_TEST=0)")
else
  step "the browser build and its tests in headless Chromium"
  web_packages=(emscripten nodejs chromium)
  command -v npm >/dev/null 2>&1 || web_packages+=(npm)
  # Skipped only where what it needs cannot be had: the packages, a node that runs the test
  # runner (18 or later), or puppeteer-core from the npm registry (pinned by the lock file).
  if ! "$top/scripts/setup.sh" "${web_packages[@]}"; then
    cannot_run "the browser (emscripten, chromium, nodejs or npm cannot be installed here)"
  elif (($(node -p 'process.versions.node.split(".")[0]') < 18)); then
    cannot_run "the browser (node $(node --version) is too old for its tests: 18 or later)"
  elif ! (cd "$top/tests/web" && npm ci --no-audit --no-fund); then
    cannot_run "the browser (npm ci cannot install its tests' packages: no npm registry?)"
  else
    GULBORIN_JOBS=$jobs GULBORIN_WEB_BUILD="$build-web" "$top/scripts/web.sh" --build-only
    (cd "$top/tests/web" &&
      GULBORIN_SITE="$build-web/site" GULBORIN_BINARY="$build/gulborin" node --test)
  fi
fi
if [[ ${#skipped[@]} -eq 0 ]]; then
  step "all passed"
else
  step "passed, but these stages did not run: $(IFS=';'; echo "${skipped[*]}" | sed 's/;/; /g')"
fi
