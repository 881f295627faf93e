// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "console/machine/console.h"
#include "game_state.h"

namespace gulborin {

// The launch test, ShipPhase, the ship's step and its hum.
void ShipTick(Console& console, Game& game);
// Moves, draws, tests for a hit and runs the hit sequence.
void ShipStep(Console& console, Game& game, int& state, int phase);

}  // namespace gulborin
