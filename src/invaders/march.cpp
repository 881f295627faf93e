// SPDX-License-Identifier: GPL-2.0-or-later
#include "invaders/march.h"

#include "console/machine/shift_jis.h"

namespace gulborin {

namespace {

constexpr int kLastInvader = 55;
constexpr int kRightEdge = 76;
constexpr int kLeftEdge = 4;
constexpr double kMarchToneDuration = 0.5;

}  // namespace

void MarchTick(Console& console, Game& game) {
  game.MarchCursor += 1;
  if (game.BombCooldown > 0) game.BombCooldown -= 1;
  if (game.MarchCursor > kLastInvader) {
    game.MarchStarted = 1;
    game.MarchCursor = 1;
    if (game.ActiveBombSlots < 3) game.ActiveBombSlots += 1;
    game.MarchPhase += 1;
    if (game.MarchPhase > game.MarchPeriod) game.MarchPhase = 1;
    // The index moves before the tone, so a new game's first pass end sounds 95 Hz.
    game.MarchToneIndex += 1;
    if (game.MarchToneIndex > 3) game.MarchToneIndex = 0;
    console.Tone(game.MarchTones[game.MarchToneIndex], kMarchToneDuration);
    if (game.MarchPhase == 1) {
      if (game.EdgeState == 2) game.EdgeState = 0;
      if (game.EdgeState == 1) {
        game.EdgeState = 2;
        game.MarchDirection = 1 - game.MarchDirection;
      }
      // Only here, at a pass end that starts a moving pass, is the cannon's row checked:
      // a formation that reached row 22 during a still pass ends play now, before it moves.
      if (game.LowestRow == kCannonRow) {
        game.GameState = kCannonDestroyed;
        return;
      }
    }
  }
  MarchStep(console, game, game.MarchCursor, game.MarchPhase);
}

void MarchStep(Console& console, Game& game, int& cursor, int phase) {
  auto& table = game.InvaderTable;
  // Destroyed invaders are skipped within the same tick; past the last one the cursor
  // stays at 56 and nothing is visited, which costs a pass one extra tick.
  while (cursor > kLastInvader || table.Points[cursor] == 0) {
    if (cursor > kLastInvader) return;
    cursor += 1;
  }
  const int n = cursor;
  // The row before this visit's move: a step down onto row 22 is noticed only at the
  // next visit of that invader.
  if (table.Row[n] > game.LowestRow) game.LowestRow = table.Row[n];
  const int oldColumn = table.Column[n];
  const int oldRow = table.Row[n];
  if (phase == 1 && game.EdgeState != 2) {
    // Each invader is tested as it steps, so the rest of the pass still completes the step.
    if (game.MarchDirection == 0) {
      table.Column[n] += 2;
      if (table.Column[n] == kRightEdge) game.EdgeState = 1;
    } else {
      table.Column[n] -= 2;
      if (table.Column[n] == kLeftEdge) game.EdgeState = 1;
    }
  }
  if (phase == 1 && game.EdgeState == 2) table.Row[n] += 1;
  if (table.Column[n] != oldColumn || table.Row[n] != oldRow) {
    game.CellMap[CellIndex(oldRow, oldColumn)] = 0;
    console.Locate(oldRow, oldColumn);
    console.PrintText(game.FullWidthBlank);
  }
  const int row = table.Row[n];
  const int column = table.Column[n];
  console.SetColour(game.RowColours[row]);
  console.Locate(row, column);
  console.PrintText(game.InvaderGlyphs[table.GlyphBase[n] + (column / 2) % 2]);
  game.CellMap[CellIndex(row, column)] = n;
  // An invader standing on a shield piece destroys it; the blank it leaves when it moves
  // on removes the piece from the screen.
  game.ShieldMap[CellIndex(row, column)] = 0;
  // The original's last-invader trail: a lone 10-point survivor leaves "!!" behind it
  // marching right and wipes the row above marching left.
  if (game.KillCount == 54 && table.Points[n] == 10) {
    if (game.MarchDirection == 0) {
      console.Locate(row, column - 2);
      console.PrintText("!!");
    } else {
      console.Locate(row - 1, column - 2);
      console.PrintText("  ");
    }
  }
}

}  // namespace gulborin
