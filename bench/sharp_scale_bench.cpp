// SPDX-License-Identifier: GPL-2.0-or-later
// What the window's sharp scaling costs a frame on the processor: a whole picture, and the
// 16-row band a frame of play typically changes, at 1440x1080 (4:3 on a 1080p desktop) and
// 1728x1080 (16:10 filling it), plain and with the CRT look (the last argument).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "console/window/sharp_scale.h"

namespace gulborin {
namespace {

Picture Noise() {
  std::mt19937 random(1);
  Picture picture(static_cast<size_t>(kPlaneWidth) * kPlaneHeight);
  for (uint8_t& dot : picture) dot = static_cast<uint8_t>(random() % 8);
  return picture;
}

void ScaleRows(benchmark::State& state, Size size, int first, int last, bool crt) {
  const Picture picture = Noise();
  SharpScaler scaler(size, crt);
  std::vector<uint32_t> frame(static_cast<size_t>(size.w) * size.h);
  int64_t rows = 0;
  for (auto _ : state) {
    const RowSpan span = scaler.Scale(picture, frame.data(), size.w * 4, first, last);
    benchmark::DoNotOptimize(frame.data());
    benchmark::ClobberMemory();
    rows += span.count;
  }
  state.counters["out_rows_per_frame"] =
      static_cast<double>(rows) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}

void BM_SharpScaleFullFrame(benchmark::State& state) {
  ScaleRows(state, {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))}, 0,
            kPlaneHeight - 1, state.range(2) != 0);
}
BENCHMARK(BM_SharpScaleFullFrame)
    ->Args({1440, 1080, 0})
    ->Args({1280, 960, 0})
    ->Args({1280, 800, 0})
    ->Args({1728, 1080, 0})
    ->Args({1728, 1080, 1});

void BM_SharpScaleBand16(benchmark::State& state) {
  ScaleRows(state, {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))}, 200, 215,
            state.range(2) != 0);
}
BENCHMARK(BM_SharpScaleBand16)->Args({1440, 1080, 0})->Args({1728, 1080, 0})->Args({1728, 1080, 1});

// Setting up for a new window size.
void BM_SharpScalerSetUp(benchmark::State& state) {
  for (auto _ : state) {
    SharpScaler scaler({1440, 1080});
    benchmark::DoNotOptimize(&scaler);
  }
}
BENCHMARK(BM_SharpScalerSetUp);

}  // namespace
}  // namespace gulborin
