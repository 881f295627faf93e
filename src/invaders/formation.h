// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "game_state.h"

namespace gulborin {

// Fills InvaderTable and CellMap for a new wave; draws nothing.
void PlaceFormation(Game& game, int leftOffset, int waveRow);

}  // namespace gulborin
