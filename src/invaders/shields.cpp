// SPDX-License-Identifier: GPL-2.0-or-later
#include "invaders/shields.h"

#include "console/machine/shift_jis.h"

namespace gulborin {

namespace {

constexpr int kShieldColour = 4;

void PutGlyph(Console& console, int row, int column, uint16_t jis) {
  console.Locate(row, column);
  console.PrintText(Glyph(jis));
}

}  // namespace

void DrawShield(Console& console, Game& game, int column, int row) {
  console.SetColour(kShieldColour);
  console.Locate(row, column);
  console.PrintText(game.ShieldTop);
  console.Locate(row + 1, column);
  console.PrintText(game.ShieldBottom);
  game.ShieldMap[CellIndex(row, column)] = 4;
  game.ShieldMap[CellIndex(row, column + 2)] = 3;
  game.ShieldMap[CellIndex(row, column + 4)] = 5;
  game.ShieldMap[CellIndex(row + 1, column)] = 3;
  game.ShieldMap[CellIndex(row + 1, column + 2)] = 6;
  game.ShieldMap[CellIndex(row + 1, column + 4)] = 3;
}

void DamageShield(Console& console, Game& game, int hitKind, int row, int column) {
  console.SetColour(kShieldColour);
  int& piece = game.ShieldMap[CellIndex(row, column)];
  // The damage follows the state read when the bomb struck, not the piece's state now: a
  // piece the shot removed during the explosion comes back bitten, as in the original.
  if (hitKind == 3) {
    PutGlyph(console, row, column, 0x7643);
    piece = 13;
  }
  if (hitKind == 4) {
    PutGlyph(console, row, column, 0x7644);
    piece = 14;
  }
  if (hitKind == 5) {
    PutGlyph(console, row, column, 0x7645);
    piece = 15;
  }
  if (hitKind > 10) {
    int& below = game.ShieldMap[CellIndex(row + 1, column)];
    if (below == 3) {
      PutGlyph(console, row + 1, column, 0x7646);
      below = 20;
    } else if (below == 6) {
      PutGlyph(console, row + 1, column, 0x7647);
      below = 20;
    }
  }
  if (hitKind == 6 || hitKind > 10) {
    console.Locate(row, column);
    console.PrintText("  ");
    piece = 0;
  }
}

}  // namespace gulborin
