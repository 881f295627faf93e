// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/terminal/stand_ins.h"

#include <algorithm>
#include <array>

namespace gulborin {

namespace {

// Quadrants (U+2596..U+259F) and braille are single-width everywhere; the full and partial
// blocks are East Asian Ambiguous and have braille or quadrant replacements.
constexpr std::array<StandIn, 26> kStandIns = {{
    {0x7621, "▟▙", "▟▙"},  // cannon: a barrel on a broad base
    {0x7622, "▕▏", "⢸⡇"},  // shot: a thin line down the middle
    {0x7623, "██", "⣿⣿"},  // shield block, whole
    {0x7624, "▟█", "▟⣿"},  // shield upper left corner
    {0x7625, "█▙", "⣿▙"},  // shield upper right corner
    {0x7626, "▛▜", "▛▜"},  // shield arch
    {0x762A, "⡺⢗", "⡺⢗"},  // 30-point invader, legs out
    {0x762B, "⢺⡗", "⢺⡗"},  // 30-point invader, legs in
    {0x762C, "⢷⡾", "⢷⡾"},  // 20-point invader, arms up
    {0x762D, "⡷⢾", "⡷⢾"},  // 20-point invader, arms down
    {0x762E, "⡻⢟", "⡻⢟"},  // 10-point invader, legs out
    {0x762F, "⢟⡻", "⢟⡻"},  // 10-point invader, legs in
    {0x7630, "⠰⠆", "⠰⠆"},  // small burst
    {0x7631, "⢎⡱", "⢎⡱"},  // middle burst, a ring
    {0x7632, "⡱⢎", "⡱⢎"},  // large burst, flying apart
    {0x7633, "⠐⡅", "⠐⡅"},  // zigzag bomb, frame 1
    {0x7634, "⢈⠆", "⢈⠆"},  // zigzag bomb, frame 2
    {0x7635, "⢹⣇", "⢹⣇"},  // twisted rod bomb, frame 1
    {0x7636, "⣸⡏", "⣸⡏"},  // twisted rod bomb, frame 2
    {0x763A, "⣠⣾", "⣠⣾"},  // mystery ship, left half
    {0x763B, "⣷⣄", "⣷⣄"},  // mystery ship, right half
    {0x7643, "▅▅", "⣤⣤"},  // bitten shield block: the lower half left
    {0x7644, "▗▗", "▗▗"},  // bitten upper left corner
    {0x7645, "▖▖", "▖▖"},  // bitten upper right corner
    {0x7646, "▙█", "▙⣿"},  // damaged lower block, a notch at the top
    {0x7647, "▌▐", "⡇▐"},  // damaged arch: the outer sides left
}};

}  // namespace

std::span<const StandIn> StandIns() { return kStandIns; }

const StandIn* FindStandIn(uint16_t jis) {
  const auto* it = std::find_if(kStandIns.begin(), kStandIns.end(),
                                [jis](const StandIn& s) { return s.jis == jis; });
  return it == kStandIns.end() ? nullptr : &*it;
}

}  // namespace gulborin
