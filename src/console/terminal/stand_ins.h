// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal's stand-ins for the game's user glyphs: a terminal cannot take 16x16
// patterns, so each shown glyph becomes two single-width characters (block elements,
// quadrants and braille) chosen to look like its pattern.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace gulborin {

struct StandIn {
  uint16_t jis;
  std::string_view utf8;       // two characters, one column each
  std::string_view utf8_wide;  // the same without East Asian Ambiguous characters, for
                               // terminals that show those two columns wide
};

// The 26 glyphs the game shows, in code order.
std::span<const StandIn> StandIns();
// The stand-in of a user glyph, or nullptr for a code the game never shows.
const StandIn* FindStandIn(uint16_t jis);

}  // namespace gulborin
