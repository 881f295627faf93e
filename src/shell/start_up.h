// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "console/machine/console.h"
#include "game_state.h"

namespace gulborin {

// Everything before the title: constant tables, screen, glyph strings, the saved values
// and the glyph set.
void StartUp(Console& console, Game& game);

// RestoreGlyphs, save Speed under the error trap, EndProgram. Callers clear the screen
// first (and beep where the program end calls for it).
[[noreturn]] void Shutdown(Console& console, Game& game);

}  // namespace gulborin
