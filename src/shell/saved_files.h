// SPDX-License-Identifier: GPL-2.0-or-later
// "A:\INV.SCO" (HiScore) and "A:\INV.SPD" (Speed): 10 bytes of decimal text each.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "console/machine/console.h"
#include "game_state.h"

namespace gulborin {

// NumberText filled with blanks to 10 bytes, or cut to its first 10. The fields are read
// back with the machine's ReadNumber and RoundToInt32.
std::array<uint8_t, 10> NumberToField(int32_t value);

// Opens ScoreFile, reads ScoreField, closes.
void LoadScoreField(Console& console, Game& game);
// Opens SpeedFile, reads SpeedField, sets Speed from it, closes.
void LoadSpeed(Console& console, Game& game);
// HiScore from ScoreField, at least 2000.
void SetHiScore(Game& game);
// Each sets the error trap, writes, closes and clears the trap.
void SaveHiScore(Console& console, Game& game);
void SaveSpeed(Console& console, Game& game);

}  // namespace gulborin
