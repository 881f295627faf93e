// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "console/machine/console.h"
#include "game_state.h"

namespace gulborin {

// The red backdrop, 200 bursts with their rumble, the blank, the backdrop back.
void DestroyCannon(Console& console, Game& game);

}  // namespace gulborin
