#pragma once

#include "console/console.h"
#include "game_state.h"

namespace gulborin {

// Start-up steps 1 to 13: constant tables, screen, glyph strings, saved values, glyph set.
void StartUp(Console& console, Game& game);

// RestoreGlyphs, save Speed under the error trap, EndProgram. Callers clear the screen
// first (and beep where the program end calls for it).
[[noreturn]] void Shutdown(Console& console, Game& game);

}  // namespace gulborin
