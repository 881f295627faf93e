// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "console/machine/console.h"
#include "game_state.h"

namespace gulborin {

// Launch, explosion and fall of bomb slot k (1..3) in a tick of BombPhase phase.
void BombStep(Console& console, Game& game, int k, int phase);

}  // namespace gulborin
