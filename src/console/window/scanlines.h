// SPDX-License-Identifier: GPL-2.0-or-later
// The CRT look: the lower half of every line of dots dimmed, as the dark gaps between a
// monitor's scan lines. Worked out once per size, per output row, from how much of the row
// falls in a gap, so that every line of dots gets the same share of gap however many
// output rows it spans (whole multiples or not); drawing a row at its brightness then costs
// what drawing it plain does.
#pragma once

#include <cstdint>
#include <vector>

namespace gulborin {

// Full brightness; a gap's rows go down to half of it.
inline constexpr uint32_t kFullBright = 1024;
inline constexpr uint32_t kGapBright = kFullBright / 2;

// The brightness of each of the `rows` output rows that show the 400 lines of dots. With
// less than one and a half rows to a line there is no room for a gap between lines: every
// row at full brightness.
std::vector<uint16_t> ScanlineShades(int rows);

// 0xAARRGGBB at that brightness, opaque.
uint32_t Shaded(uint32_t argb, uint32_t bright);

}  // namespace gulborin
