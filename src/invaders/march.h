// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "console/machine/console.h"
#include "game_state.h"

namespace gulborin {

// Advances the cursor (lowering BombCooldown), does the pass-end work, then MarchStep.
// Sets GameState 1 when the formation has reached the cannon's row; the tick's actor work
// then ends.
void MarchTick(Console& console, Game& game);
// Visits one live invader from cursor on, moving it when phase is 1.
void MarchStep(Console& console, Game& game, int& cursor, int phase);

}  // namespace gulborin
