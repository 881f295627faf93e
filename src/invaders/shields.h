// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "console/machine/console.h"
#include "game_state.h"

namespace gulborin {

void DrawShield(Console& console, Game& game, int column, int row);
// The damage of a bomb whose explosion on the piece at (row, column) has just ended.
void DamageShield(Console& console, Game& game, int hitKind, int row, int column);

}  // namespace gulborin
