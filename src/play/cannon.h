// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "console/machine/console.h"
#include "game_state.h"

namespace gulborin {

// Movement, drawing, firing, the shot's flight and hits, the shot's explosion.
void CannonStep(Console& console, Game& game);

}  // namespace gulborin
