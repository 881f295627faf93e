// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/cannon.h"

#include <algorithm>
#include <string>

#include "console/machine/shift_jis.h"
#include "shell/score_panel.h"

namespace gulborin {

namespace {

constexpr int kLeftmostPos = 4;     // column 2
constexpr int kRightmostPos = 152;  // column 76
constexpr int kTopRow = 2;          // a shot explodes here at the latest
constexpr int kLastShotCount = 38;
constexpr int kShotCountRestart = 24;  // beyond 38 the count cycles through 24..38

int ColumnOf(int cannonPos) { return (cannonPos / 4) * 2; }

void WriteAt(Console& console, int row, int column, const std::string& text) {
  console.Locate(row, column);
  console.PrintText(text);
}

}  // namespace

void CannonStep(Console& console, Game& game) {
  ShotRecord& shot = game.PlayerShot;

  // Movement: the fine position moves by one, the column only when it crosses a multiple of 4.
  const int oldCol = ColumnOf(game.CannonPos);
  if (game.MoveKey == 4) game.CannonPos = std::max(game.CannonPos - 1, kLeftmostPos);
  if (game.MoveKey == 6) game.CannonPos = std::min(game.CannonPos + 1, kRightmostPos);
  if (ColumnOf(game.CannonPos) != oldCol) WriteAt(console, kCannonRow, oldCol, game.FullWidthBlank);

  // Drawing: every tick once the first pass of the march is over, moved or not.
  console.SetColour(7);
  game.CannonCol = ColumnOf(game.CannonPos);
  game.CannonRow = kCannonRow;
  if (game.MarchStarted == 1) WriteAt(console, game.CannonRow, game.CannonCol, game.CannonGlyph);

  // Firing: the new shot starts in the cannon's cell and flies in this same step.
  if (game.FireKey == 1 && shot.State == kShotIdle) {
    shot.State = kShotFlying;
    shot.Column = game.CannonCol;
    shot.Row = game.CannonRow;
    game.ShotCounter += 1;
    if (game.ShotCounter > kLastShotCount) game.ShotCounter = kShotCountRestart;
    console.Tone(5000, 0.1);
    console.Tone(3000, 0.1);
    console.Tone(500, 0.1);
  }

  // Flight.
  if (shot.State == kShotFlying) {
    const int from = CellIndex(shot.Row, shot.Column);
    // On row 22 the cell is the cannon's; a cell an invader has marched into is left alone.
    if (shot.Row != kCannonRow && game.CellMap[from] == 0) {
      WriteAt(console, shot.Row, shot.Column, game.FullWidthBlank);
    }
    // The shield test looks at the cell the shot is in before it moves: a shot drawn over a
    // piece removes it on the next tick, whatever the piece's state.
    if (game.ShieldMap[from] > 0) {
      shot.State = kShotStruck;
      game.ShieldMap[from] = 0;
    }
    if (shot.State == kShotFlying) {
      shot.Row -= 1;
      if (shot.Row < kTopRow) {
        shot.Row = kTopRow;
        shot.State = kShotStruck;
      }
      // The invader test looks only at the cell moved into, so an invader that marches into
      // the shot's cell is not hit.
      const int to = CellIndex(shot.Row, shot.Column);
      const int n = game.CellMap[to];
      if (n > 0) {
        for (int hz = 5000; hz >= 500; hz -= 800) console.Tone(hz, 0.1);
        game.Score += game.InvaderTable.Points[n];
        game.InvaderTable.Points[n] = 0;
        shot.State = kShotStruck;
        game.CellMap[to] = 0;
        game.KillCount += 1;
        DrawScore(console, game);
      }
      console.SetColour(3);
      if (shot.State == kShotFlying) WriteAt(console, shot.Row, shot.Column, game.ShotGlyph);
    }
  }

  // Explosion, also of a shot the ship or a bomb struck earlier in this tick.
  if (shot.State >= kShotStruck) {
    console.SetColour(4);
    shot.State += 1;
    if (shot.State < kShotBlanked)
      WriteAt(console, shot.Row, shot.Column, game.ExplosionFrames[shot.State]);
    if (shot.State == kShotBlanked) {
      WriteAt(console, shot.Row, shot.Column, game.FullWidthBlank);
      shot.State = kShotIdle;
    }
  }
}

}  // namespace gulborin
