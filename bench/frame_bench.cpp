// SPDX-License-Identifier: GPL-2.0-or-later
// What the core's frame costs on the processor for every front end: a frame of play, where
// the text changes in one row over a plane that stays as it is, under a screen of text.
#include <benchmark/benchmark.h>

#include <string>

#include "console/headless/headless_host.h"
#include "console/machine/console.h"
#include "console/real_time/frame.h"

namespace gulborin {
namespace {

void BM_FrameOfPlay(benchmark::State& state) {
  HeadlessHost host{HeadlessOptions{}};
  Console console(host, ConsoleConfig{});
  console.SetScreen();
  console.DrawBox(0, 0, 639, 399, 1, true);
  console.DrawBox(8, 8, 631, 391, 6, false);
  for (int row = 1; row <= 21; ++row) {
    console.SetColour(row % 8);
    console.Locate(row, 1);
    console.PrintText(std::string(kColumns, static_cast<char>('A' + row % 26)));
  }
  FrameBuilder frames;
  frames.Build(console, 0, true);
  int column = 1;
  int64_t rows = 0;
  for (auto _ : state) {
    // The cannon steps along its row.
    console.SetColour(7);
    console.Locate(22, column);
    console.PrintText(" ");
    column = column % (kColumns - 1) + 1;
    console.Locate(22, column);
    console.PrintText("^");
    const Frame frame = frames.Build(console, 0, true);
    rows += static_cast<int64_t>(frame.rows.count());
    benchmark::DoNotOptimize(frame.picture.data());
  }
  state.counters["changed_rows_per_frame"] =
      static_cast<double>(rows) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameOfPlay);

}  // namespace
}  // namespace gulborin
