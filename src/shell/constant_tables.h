// SPDX-License-Identifier: GPL-2.0-or-later
// The constant tables and glyph strings that start-up fills once and nothing changes.
#pragma once

#include "game_state.h"

namespace gulborin {

// MysteryScoreTable from the score data, RowColours, ShipTones, ShipScoreTones and
// MarchTones.
void FillConstantTables(Game& game);
// The cannon, shot, shield and mystery-ship strings, then InvaderGlyphs, ExplosionFrames
// and BombGlyphs.
void FillGlyphStrings(Game& game);

}  // namespace gulborin
