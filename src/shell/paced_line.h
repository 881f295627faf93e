// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string_view>

#include "console/machine/console.h"
#include "game_state.h"

namespace gulborin {

// Writes a Shift-JIS line centred at a row two bytes a step, with a tone and the Speed
// delay after each step when tone > 0; the space bar skips, RETURN ends the program.
void PacedLine(Console& console, Game& game, std::string_view text, int row, int tone);

}  // namespace gulborin
