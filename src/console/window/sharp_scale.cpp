// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/window/sharp_scale.h"

#include <algorithm>
#include <cstring>

#include "console/window/scanlines.h"

namespace gulborin {
namespace {

// The per-pixel loops, built a second time for AVX2 where the processor has it: eight
// pixels a step instead of one.
#if defined(__x86_64__) && defined(__linux__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define GULBORIN_WIDE_LOOP __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef GULBORIN_WIDE_LOOP
#define GULBORIN_WIDE_LOOP
#endif

constexpr uint32_t kOne = 1024;  // a weight of one, and the steps of a scaled-across value

// A scaled-across dot holds its three channels, each kOne times its value (at most
// 255 * kOne, 18 bits), in 21-bit lanes of one word, so that one multiply weighs all three.
constexpr int kRedLane = 42;
constexpr int kGreenLane = 21;
constexpr uint64_t kLane = (uint64_t{1} << 21) - 1;

uint64_t Lanes(Rgb c) {
  return uint64_t{c.r} << kRedLane | uint64_t{c.g} << kGreenLane | uint64_t{c.b};
}

GULBORIN_WIDE_LOOP void ScaleAcross(const uint8_t* __restrict dots, const int32_t* __restrict from,
                                    const int32_t* __restrict to, const uint32_t* __restrict weight,
                                    const uint64_t* __restrict lanes, size_t n,
                                    uint64_t* __restrict out) {
  uint64_t source[kPlaneWidth];  // the row's dots as lanes, so that each tap is one load
  for (size_t x = 0; x < kPlaneWidth; ++x) source[x] = lanes[dots[x] & 7];
  for (size_t x = 0; x < n; ++x) {
    const uint64_t w1 = weight[x];
    out[x] = source[from[x]] * (kOne - w1) + source[to[x]] * w1;
  }
}

GULBORIN_WIDE_LOOP void Pack(const uint64_t* __restrict across, size_t n,
                             uint32_t* __restrict out) {
  for (size_t x = 0; x < n; ++x) {
    const uint64_t h = across[x];
    const auto r = static_cast<uint32_t>(((h >> kRedLane & kLane) + kOne / 2) / kOne);
    const auto g = static_cast<uint32_t>(((h >> kGreenLane & kLane) + kOne / 2) / kOne);
    const auto b = static_cast<uint32_t>(((h & kLane) + kOne / 2) / kOne);
    out[x] = 0xFF000000u | r << 16 | g << 8 | b;
  }
}

// Two scaled-across rows mixed into one output row, w0 / kOne of the first and w1 / kOne of
// the second; less than kOne together for a row the CRT look dims.
GULBORIN_WIDE_LOOP void Down(const uint64_t* __restrict upper, const uint64_t* __restrict lower,
                             uint32_t w0, uint32_t w1, size_t n, uint32_t* __restrict out) {
  constexpr uint32_t kHalf = kOne * kOne / 2;
  for (size_t x = 0; x < n; ++x) {
    const uint64_t h0 = upper[x];
    const uint64_t h1 = lower[x];
    auto mix = [&](int lane) {
      const auto c0 = static_cast<uint32_t>(h0 >> lane & kLane);
      const auto c1 = static_cast<uint32_t>(h1 >> lane & kLane);
      return (c0 * w0 + c1 * w1 + kHalf) / (kOne * kOne);
    };
    out[x] = 0xFF000000u | mix(kRedLane) << 16 | mix(kGreenLane) << 8 | mix(0);
  }
}

}  // namespace

uint32_t Argb(Rgb colour) {
  return 0xFF000000u | uint32_t{colour.r} << 16 | uint32_t{colour.g} << 8 | colour.b;
}

SharpScaler::SharpScaler(Size output, bool scanlines)
    : output_{std::max(0, output.w), std::max(0, output.h)}, scanlines_(scanlines) {
  // The largest whole factors that fit, each axis its own: the output need not have the
  // picture's shape.
  const int prescale_x = std::max(1, output_.w / kPlaneWidth);
  const int prescale_y = std::max(1, output_.h / kPlaneHeight);
  for (const Tap& tap : Taps(kPlaneWidth, prescale_x, output_.w)) {
    column_from_.push_back(tap.from);
    column_to_.push_back(tap.to);
    column_weight_.push_back(tap.weight);
  }
  rows_ = Taps(kPlaneHeight, prescale_y, output_.h);
  row_bright_ = scanlines ? ScanlineShades(output_.h)
                          : std::vector<uint16_t>(static_cast<size_t>(output_.h), kFullBright);
  for (size_t i = 0; i < lanes_.size(); ++i) lanes_[i] = Lanes(kPalette[i]);
  for (Across& across : across_) {
    const size_t w = static_cast<size_t>(output_.w);
    across.lanes.resize(w);
    across.packed.resize(w);
  }
}

// Output pixel o's centre lies at (o + 1/2) * enlarged / output - 1/2 in the enlarged
// image's dot centres; worked in integers so that every size gets exact, repeatable taps.
std::vector<SharpScaler::Tap> SharpScaler::Taps(int source, int prescale, int output) {
  std::vector<Tap> taps(static_cast<size_t>(output));
  const int64_t enlarged = int64_t{source} * prescale;
  const int64_t den = 2 * int64_t{output};
  for (int o = 0; o < output; ++o) {
    const int64_t num = (2 * int64_t{o} + 1) * enlarged - output;
    int64_t from = 0;
    int64_t to = 0;
    int64_t weight = 0;
    if (num > 0) {
      from = std::min(num / den, enlarged - 1);
      to = std::min(from + 1, enlarged - 1);
      weight = ((num - from * den) * kOne + den / 2) / den;
    }
    from /= prescale;  // the enlarged dot's source dot
    to /= prescale;
    if (weight == kOne) from = to;  // rounds onto the second dot
    if (from == to || weight == 0) {
      to = from;
      weight = 0;
    }
    taps[static_cast<size_t>(o)] = {static_cast<int16_t>(from), static_cast<int16_t>(to),
                                    static_cast<uint16_t>(weight)};
  }
  return taps;
}

RowSpan SharpScaler::RowsOf(int first_row, int last_row) const {
  first_row = std::max(first_row, 0);
  last_row = std::min(last_row, kPlaneHeight - 1);
  if (first_row > last_row || rows_.empty()) return {};
  // Both taps rise with the output row, so the rows that take one of first..last are a run.
  const auto begin = std::partition_point(rows_.begin(), rows_.end(),
                                          [&](const Tap& t) { return t.to < first_row; });
  const auto end =
      std::partition_point(begin, rows_.end(), [&](const Tap& t) { return t.from <= last_row; });
  return {static_cast<int>(begin - rows_.begin()), static_cast<int>(end - begin)};
}

SharpScaler::Across& SharpScaler::AcrossFor(const Picture& picture, int source_row, int keep_row) {
  for (Across& across : across_) {
    if (across.source_row == source_row) return across;
  }
  Across& across = across_[0].source_row == keep_row ? across_[1] : across_[0];
  across.source_row = source_row;
  across.packed_valid = false;
  ScaleAcross(picture.data() + static_cast<size_t>(source_row) * kPlaneWidth, column_from_.data(),
              column_to_.data(), column_weight_.data(), lanes_.data(), column_from_.size(),
              across.lanes.data());
  return across;
}

const std::vector<uint32_t>& SharpScaler::Packed(Across& across) {
  if (!across.packed_valid) {
    Pack(across.lanes.data(), across.packed.size(), across.packed.data());
    across.packed_valid = true;
  }
  return across.packed;
}

RowSpan SharpScaler::Scale(const Picture& picture, uint32_t* out, int pitch, int first_row,
                           int last_row) {
  const RowSpan span = RowsOf(first_row, last_row);
  if (span.count == 0 || picture.size() < static_cast<size_t>(kPlaneWidth) * kPlaneHeight) {
    return {};
  }
  for (Across& across : across_) across.source_row = -1;  // the picture is new
  const size_t w = static_cast<size_t>(output_.w);
  for (int i = 0; i < span.count; ++i) {
    const Tap tap = rows_[static_cast<size_t>(span.first + i)];
    auto* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + ptrdiff_t{i} * pitch);
    const uint32_t bright = row_bright_[static_cast<size_t>(span.first + i)];
    Across& upper = AcrossFor(picture, tap.from, tap.to);
    if (tap.weight == 0 && bright == kFullBright) {
      std::memcpy(row, Packed(upper).data(), w * sizeof(uint32_t));
      continue;
    }
    const Across& lower = tap.weight == 0 ? upper : AcrossFor(picture, tap.to, tap.from);
    // The look's brightness goes into the weights: a dimmed row costs no more than another.
    const auto dim = [&](uint32_t weight) { return (weight * bright + kOne / 2) / kOne; };
    Down(upper.lanes.data(), lower.lanes.data(), dim(kOne - tap.weight), dim(tap.weight), w, row);
  }
  return span;
}

}  // namespace gulborin
