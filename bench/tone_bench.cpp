// SPDX-License-Identifier: GPL-2.0-or-later
// What the beeper's synthesis costs the audio thread in play: the march's four low tones
// again and again, with the mystery ship's tones joined end to end over them now and then,
// rendered a device's buffer at a time.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "console/audio/beeper.h"

namespace gulborin {
namespace {

void BM_TonesOfPlay(benchmark::State& state) {
  constexpr int kRate = 48000;
  constexpr int kBuffer = 512;
  ToneRenderer renderer(kRate, 100);
  std::vector<float> out(kBuffer);
  const int march[] = {100, 95, 90, 85};
  const int ship[] = {300, 600, 1200, 600};
  int64_t next = 0;
  int step = 0;
  for (auto _ : state) {
    // A second of play: a march step every quarter second, the ship's four tones at its start.
    for (int i = 0; i < 4; ++i, ++step) {
      renderer.ScheduleSamples(next, next + 1300, march[step % 4]);
      next += kRate / 4;
    }
    for (int i = 0; i < 4; ++i) {
      const int64_t at = next - kRate + 2000 + i * 480;
      renderer.ScheduleSamples(at, at + 480, ship[i]);
    }
    while (renderer.Position() < next) renderer.Render(out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel("one second of sound an iteration");
}
BENCHMARK(BM_TonesOfPlay);

// The cannon's destruction: two hundred short tones joined end to end, each at a pitch
// drawn from 60 to 89 Hz, the lowest and richest in harmonics the game plays. Argument 1:
// each burst the first of a run, with nothing worked out before it.
void BM_TonesOfABurst(benchmark::State& state) {
  constexpr int kRate = 48000;
  constexpr int kBuffer = 512;
  auto renderer = std::make_unique<ToneRenderer>(kRate, 100);
  std::vector<float> out(kBuffer);
  std::mt19937 random(1);
  for (auto _ : state) {
    if (state.range(0) == 1) renderer = std::make_unique<ToneRenderer>(kRate, 100);
    int64_t next = renderer->Position();
    for (int i = 0; i < 200; ++i, next += 480) {
      renderer->ScheduleSamples(next, next + 480, 60 + static_cast<int>(random() % 30));
    }
    while (renderer->Position() < next) renderer->Render(out.data(), out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel("a burst of two seconds an iteration");
}
BENCHMARK(BM_TonesOfABurst)->Arg(0)->Arg(1);

}  // namespace
}  // namespace gulborin
