// "A:\INV.SCO" (HiScore) and "A:\INV.SPD" (Speed): 10 bytes of decimal text each.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "console/machine/console.h"
#include "game_state.h"

namespace gulborin {

// NumberText filled with blanks to 10 bytes, or cut to its first 10.
std::array<uint8_t, 10> NumberToField(int32_t value);
// The reading rule: leading blanks, tabs and line feeds skipped, an optional sign, digits
// and an optional fraction; 0 where no number begins.
double ReadNumber(const std::array<uint8_t, 10>& field);
// Nearest whole number, halfway to even; nothing when it does not fit in 32 bits.
std::optional<int32_t> RoundToInt32(double value);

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
