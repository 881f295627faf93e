// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "console/machine/console.h"
#include "game_state.h"

namespace gulborin {

// The panel's 5-character field of a number.
std::string ScoreFieldText(int32_t value);
void DrawScore(Console& console, const Game& game);    // leaves colour 3
void DrawHiScore(Console& console, const Game& game);  // leaves colour 5

}  // namespace gulborin
