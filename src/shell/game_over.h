// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "console/machine/console.h"
#include "game_state.h"
#include "sequence.h"

namespace gulborin {

// -> TitleScreen, or the program ends after a quit.
Sequence GameOverSequence(Console& console, Game& game);

}  // namespace gulborin
