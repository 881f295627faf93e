#include "console/window/sharp_scale.h"

#include <algorithm>
#include <cstring>

namespace gulborin {

uint32_t Argb(Rgb colour) {
  return 0xFF000000u | uint32_t{colour.r} << 16 | uint32_t{colour.g} << 8 | colour.b;
}

SharpScaler::SharpScaler(Size output) : output_{std::max(0, output.w), std::max(0, output.h)} {
  prescale_x_ = std::max(1, output_.w / kPlaneWidth);
  prescale_y_ = std::max(1, output_.h / kPlaneHeight);
  columns_ = Taps(kPlaneWidth, prescale_x_, output_.w);
  rows_ = Taps(kPlaneHeight, prescale_y_, output_.h);
  for (size_t i = 0; i < argb_.size(); ++i) argb_[i] = Argb(kPalette[i]);
  for (Across& across : across_) {
    const size_t w = static_cast<size_t>(output_.w);
    across.r.resize(w);
    across.g.resize(w);
    across.b.resize(w);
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
    if (from == to || weight == 0 || weight == kOne) {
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
  const uint8_t* dots = picture.data() + static_cast<size_t>(source_row) * kPlaneWidth;
  uint32_t* __restrict r = across.r.data();
  uint32_t* __restrict g = across.g.data();
  uint32_t* __restrict b = across.b.data();
  for (size_t x = 0; x < columns_.size(); ++x) {
    const Tap tap = columns_[x];
    const uint32_t c0 = argb_[dots[tap.from] & 7];
    const uint32_t c1 = argb_[dots[tap.to] & 7];
    const uint32_t w1 = tap.weight;
    const uint32_t w0 = kOne - w1;
    r[x] = (c0 >> 16 & 0xFF) * w0 + (c1 >> 16 & 0xFF) * w1;
    g[x] = (c0 >> 8 & 0xFF) * w0 + (c1 >> 8 & 0xFF) * w1;
    b[x] = (c0 & 0xFF) * w0 + (c1 & 0xFF) * w1;
  }
  return across;
}

const std::vector<uint32_t>& SharpScaler::Packed(Across& across) {
  if (!across.packed_valid) {
    const uint32_t* __restrict r = across.r.data();
    const uint32_t* __restrict g = across.g.data();
    const uint32_t* __restrict b = across.b.data();
    uint32_t* __restrict out = across.packed.data();
    for (size_t x = 0; x < across.packed.size(); ++x) {
      out[x] = 0xFF000000u | (r[x] + kOne / 2) / kOne << 16 | (g[x] + kOne / 2) / kOne << 8 |
               (b[x] + kOne / 2) / kOne;
    }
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
  constexpr uint32_t kHalf = kOne * kOne / 2;
  for (int i = 0; i < span.count; ++i) {
    const Tap tap = rows_[static_cast<size_t>(span.first + i)];
    uint32_t* __restrict row =
        reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + ptrdiff_t{i} * pitch);
    Across& upper = AcrossFor(picture, tap.from, tap.to);
    if (tap.weight == 0) {
      std::memcpy(row, Packed(upper).data(), w * sizeof(uint32_t));
      continue;
    }
    const Across& lower = AcrossFor(picture, tap.to, tap.from);
    const uint32_t w1 = tap.weight;
    const uint32_t w0 = kOne - w1;
    const uint32_t* __restrict r0 = upper.r.data();
    const uint32_t* __restrict g0 = upper.g.data();
    const uint32_t* __restrict b0 = upper.b.data();
    const uint32_t* __restrict r1 = lower.r.data();
    const uint32_t* __restrict g1 = lower.g.data();
    const uint32_t* __restrict b1 = lower.b.data();
    for (size_t x = 0; x < w; ++x) {
      const uint32_t r = (r0[x] * w0 + r1[x] * w1 + kHalf) / (kOne * kOne);
      const uint32_t g = (g0[x] * w0 + g1[x] * w1 + kHalf) / (kOne * kOne);
      const uint32_t b = (b0[x] * w0 + b1[x] * w1 + kHalf) / (kOne * kOne);
      row[x] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  }
  return span;
}

}  // namespace gulborin
