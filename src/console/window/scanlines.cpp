// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/window/scanlines.h"

#include <algorithm>

#include "console/machine/console.h"

namespace gulborin {
namespace {

// How much of [0, x) lies in gaps, in the same units as x: the lines of dots cut in halves
// of `half` units each, the odd halves the gaps.
int64_t GapBefore(int64_t x, int64_t half) {
  const int64_t halves = x / half;
  return halves / 2 * half + (halves % 2 ? x % half : 0);
}

}  // namespace

std::vector<uint16_t> ScanlineShades(int rows) {
  std::vector<uint16_t> shades(static_cast<size_t>(std::max(rows, 0)), kFullBright);
  if (int64_t{rows} * 2 < int64_t{kPlaneHeight} * 3) return shades;
  // Output row y spans [y, y + 1) * 2 * kPlaneHeight in units where a half line is `rows`.
  const int64_t span = 2 * int64_t{kPlaneHeight};
  for (int y = 0; y < rows; ++y) {
    const int64_t gap = GapBefore((y + 1) * span, rows) - GapBefore(y * span, rows);
    shades[static_cast<size_t>(y)] = static_cast<uint16_t>(
        kFullBright - ((kFullBright - kGapBright) * gap + span / 2) / span);
  }
  return shades;
}

uint32_t Shaded(uint32_t argb, uint32_t bright) {
  const auto channel = [&](int shift) {
    return (((argb >> shift) & 0xFF) * bright + kFullBright / 2) / kFullBright << shift;
  };
  return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

}  // namespace gulborin
