// SPDX-License-Identifier: GPL-2.0-or-later
// What the game costs on the headless host: ticks and virtual seconds per wall second with
// the trace off and on, one tick, one full-screen picture, and a whole start-up.
//   build/gulborin_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// (tools/measure.sh runs it with the other figures). The binary's main is
// bench/headless_bench.cpp's.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "console/machine/console.h"
#include "console/headless/headless_host.h"
#include "console/formats/picture.h"
#include "console/machine/shift_jis.h"
#include "game_state.h"
#include "play/tick_loop.h"
#include "play/wave_setup.h"
#include "shell/start_up.h"
#include "shell/title_screen.h"

namespace gulborin {
namespace {

// A game in play on a headless machine with no drive and no keys: the formation marches,
// the bombs fall, the mystery ship flies; when the cannon is destroyed the wave is set up
// again, so that every measured step is a tick of play.
struct PlayingGame {
  explicit PlayingGame(std::ostream* trace) {
    ConsoleConfig config;
    config.trace = trace;
    config.initial_user_glyph = HeadlessUserGlyph;
    console = std::make_unique<Console>(host, std::move(config));
    StartUp(*console, game);
    GameStart(*console, game);
    SetUpWave(*console, game);
  }
  void Tick() {
    if (gulborin::Tick(*console, game)) SetUpWave(*console, game);
  }

  HeadlessHost host{HeadlessOptions{}};
  std::unique_ptr<Console> console;
  Game game;
};

void Ticks(benchmark::State& state, std::ostream* trace) {
  PlayingGame playing(trace);
  const int64_t virtual_start = playing.console->Now();
  for (auto _ : state) playing.Tick();
  const double virtual_seconds = static_cast<double>(playing.console->Now() - virtual_start) / 1e6;
  state.counters["ticks/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["virtual_s/s"] = benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
}

// One tick of play at Speed 5 (five key polls), trace off.
void BM_TickTraceOff(benchmark::State& state) { Ticks(state, nullptr); }
BENCHMARK(BM_TickTraceOff);

// The same with every console operation traced to a file (/dev/null: the formatting and
// the writes, not the disk).
void BM_TickTraceOn(benchmark::State& state) {
  std::ofstream trace("/dev/null");
  Ticks(state, &trace);
}
BENCHMARK(BM_TickTraceOn);

// The picture of a full screen: every cell written, full-width text, user glyphs, reverse
// and blinking colours, over a graphics frame.
void BM_RenderFullScreen(benchmark::State& state) {
  HeadlessHost host{HeadlessOptions{}};
  ConsoleConfig config;
  config.initial_user_glyph = HeadlessUserGlyph;
  Console console(host, std::move(config));
  console.SetScreen();
  console.DrawBox(0, 0, 639, 399, 1, true);
  console.DrawBox(8, 8, 631, 391, 6, false);
  const std::string text = Sjis("インベーダー★ＧＡＭＥ") + "\xEB\x9F\xEB\xA0";
  for (int row = 1; row <= kRows; ++row) {
    console.SetColour(row % 32);
    console.Locate(row, 1);
    std::string line;
    while (line.size() + text.size() <= kColumns) line += text;
    line.resize(kColumns, 'x');
    console.PrintText(line);
  }
  Picture picture;
  int64_t at = 0;
  for (auto _ : state) {
    RenderPicture(console, at, picture);
    benchmark::DoNotOptimize(picture.data());
    at += 16'667;  // a frame at 60 Hz: the blink phase moves on
  }
}
BENCHMARK(BM_RenderFullScreen);

// Start-up as far as the title screen's first character, in process: the machine, the
// constant tables, the files (no disk), the glyph set.
void BM_StartUpToTitle(benchmark::State& state) {
  for (auto _ : state) {
    HeadlessHost host{HeadlessOptions{}};
    ConsoleConfig config;
    config.initial_user_glyph = HeadlessUserGlyph;
    Console console(host, std::move(config));
    Game game;
    StartUp(console, game);
    benchmark::DoNotOptimize(game.Speed);
  }
}
BENCHMARK(BM_StartUpToTitle);

}  // namespace
}  // namespace gulborin
