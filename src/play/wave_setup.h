// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "console/machine/console.h"
#include "game_state.h"
#include "sequence.h"

namespace gulborin {

Sequence SetUpWave(Console& console, Game& game);  // -> TickLoop

}  // namespace gulborin
