// SPDX-License-Identifier: GPL-2.0-or-later
#include "invaders/formation.h"

namespace gulborin {

void PlaceFormation(Game& game, int leftOffset, int waveRow) {
  game.CellMap.fill(0);
  auto& table = game.InvaderTable;
  for (int i = 1; i <= 11; ++i) {
    for (int j = 1; j <= 5; ++j) {
      // Bottom row first: the march and the bomb launcher rely on this numbering.
      const int n = (5 - j) * 11 + i;
      table.Column[n] = 4 * i + leftOffset;
      table.Row[n] = waveRow + j;
      game.CellMap[CellIndex(waveRow + j, 4 * i + leftOffset)] = n;
      if (j == 1) {
        table.GlyphBase[n] = 4;
        table.Points[n] = 30;
      } else if (j <= 3) {
        table.GlyphBase[n] = 2;
        table.Points[n] = 20;
      } else {
        table.GlyphBase[n] = 0;
        table.Points[n] = 10;
      }
    }
  }
}

}  // namespace gulborin
