// SPDX-License-Identifier: GPL-2.0-or-later
// How fast the headless host runs virtual time: the figure that tells whether scripted
// runs of whole games stay cheap. Both runs mostly poll, as the game does.
#include <benchmark/benchmark.h>

#include "console/machine/console.h"
#include "console/headless/headless_host.h"
#include "gulborin.h"

namespace gulborin {
namespace {

// The tick loop's kind of poll: one key read and the three key groups, on and on.
void BM_PollingOnHeadlessHost(benchmark::State& state) {
  HeadlessHost host(HeadlessOptions{});
  Console console(host, ConsoleConfig{});
  int64_t polls = 0;
  const int64_t start = console.Now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(console.ReadKey());
    benchmark::DoNotOptimize(console.KeyGroupState(5));
    benchmark::DoNotOptimize(console.KeyGroupState(6));
    benchmark::DoNotOptimize(console.KeyGroupState(7));
    ++polls;
  }
  const double virtual_seconds = static_cast<double>(console.Now() - start) / 1e6;
  state.counters["virtual_s_per_s"] =
      benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
  state.counters["polls_per_s"] =
      benchmark::Counter(static_cast<double>(polls), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PollingOnHeadlessHost);

// The whole game, untraced: the title, then a game played with the cannon moving and
// firing, until the run's limit of one virtual minute.
void BM_HeadlessGame(benchmark::State& state) {
  const InputScript script = ParseInputScript(
      "8000 type space\n"
      "9000 down space\n"
      "9000 down left\n"
      "12000 up left\n"
      "12000 down right\n"
      "20000 up right\n"
      "20000 down z\n"
      "30000 up z\n"
      "30000 down x\n",
      "bench");
  constexpr int64_t kLimitUs = 60'000'000;
  double virtual_seconds = 0;
  for (auto _ : state) {
    HeadlessOptions options;
    options.events = script.events;
    options.until_us = kLimitUs;
    HeadlessHost host(std::move(options));
    ConsoleConfig config;
    config.initial_user_glyph = HeadlessUserGlyph;  // no drive A: nothing is read or written
    Console console(host, std::move(config));
    int64_t reached = 0;
    try {
      RunGulborin(console);
    } catch (const RunStopped& stopped) {
      reached = stopped.at_us;
    } catch (const ProgramEnd&) {
      reached = console.Now();
    }
    virtual_seconds += static_cast<double>(reached) / 1e6;
  }
  state.counters["virtual_s_per_s"] =
      benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HeadlessGame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gulborin

BENCHMARK_MAIN();
