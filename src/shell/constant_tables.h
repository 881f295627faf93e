// The constant tables and glyph strings that start-up fills once and nothing changes.
#pragma once

#include "game_state.h"

namespace gulborin {

// Start-up steps 1 to 4: MysteryScoreTable from the score data, RowColours, ShipTones,
// ShipScoreTones, MarchTones.
void FillConstantTables(Game& game);
// Start-up steps 6 and 8: the cannon, shot, shield and mystery-ship strings, then
// InvaderGlyphs, ExplosionFrames and BombGlyphs.
void FillGlyphStrings(Game& game);

}  // namespace gulborin
