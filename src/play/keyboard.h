// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "console/machine/console.h"
#include "game_state.h"

namespace gulborin {

// One poll; true when the tick's polling ends now (RETURN, ESC, Ctrl-C or "!").
bool Poll(Console& console, Game& game);
int SenseMove(Console& console);  // 4 left, 6 right, 0
int SenseFire(Console& console);  // 1 or 0

}  // namespace gulborin
