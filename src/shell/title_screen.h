// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "console/machine/console.h"
#include "game_state.h"
#include "sequence.h"

namespace gulborin {

Sequence TitleScreen(Console& console, Game& game);  // -> GameStart, or the program ends
Sequence GameStart(Console& console, Game& game);    // -> SetUpWave

}  // namespace gulborin
