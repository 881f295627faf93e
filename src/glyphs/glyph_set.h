// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>

#include "console/machine/console.h"
#include "game_state.h"

namespace gulborin {

// The game's patterns for codes 0x7621..0x764F: 47 records of the size value and 16 row
// values (right byte * 256 + left byte).
extern const std::array<uint16_t, 799> GlyphTable;

// Keeps the user's 48 patterns aside and defines the game's in their place.
void InstallGlyphs(Console& console, Game& game);
// Puts the user's patterns back, byte for byte.
void RestoreGlyphs(Console& console, Game& game);

}  // namespace gulborin
