// SPDX-License-Identifier: GPL-2.0-or-later
#include "invaders/bombs.h"

#include "console/machine/shift_jis.h"
#include "invaders/shields.h"

namespace gulborin {

namespace {

constexpr int kLaunchCooldown = 8;
constexpr int kFormationColumns = 11;
constexpr int kBottomRow = 24;
constexpr int kBombColour = 6;
constexpr int kLastFrame = 10;
constexpr int kShotMeetHz = 3000;
constexpr double kShotMeetDuration = 0.2;

void Launch(Console& console, Game& game, BombRecord& bomb) {
  // The draw is made whether or not a bomb then leaves, so the bomb columns depend on how
  // many free slots were stepped, as in the original.
  const double u = console.Random();
  const int column = static_cast<int>(u * kFormationColumns) + 1;
  const auto& table = game.InvaderTable;
  int n = 0;
  for (int candidate = column; candidate <= 55; candidate += kFormationColumns) {
    if (table.Points[candidate] > 0) {
      n = candidate;
      break;
    }
  }
  // One column is tried per launch phase; a failed test simply leaves the slot free.
  if (n == 0 || table.Row[n] >= game.CannonRow - 2 || game.BombCooldown != 0) return;
  game.BombCooldown = kLaunchCooldown;
  bomb.Column = table.Column[n];
  bomb.Row = table.Row[n];
  bomb.State = 1;
  bomb.HitKind = 0;
}

void Explode(Console& console, Game& game, BombRecord& bomb) {
  console.SetColour(kBombColour);
  console.Locate(bomb.Row, bomb.Column);
  console.PrintText(game.ExplosionFrames[bomb.State]);
  // On a shield only every second frame shows, so that explosion is over in five ticks.
  bomb.State += 1;
  if (bomb.HitKind > 0) bomb.State += 1;
  if (bomb.State > kLastFrame) {
    bomb.State = 0;
    if (bomb.HitKind > 0) {
      DamageShield(console, game, bomb.HitKind, bomb.Row, bomb.Column);
      bomb.HitKind = 0;
    }
  }
}

void Fall(Console& console, Game& game, BombRecord& bomb, int phase) {
  // A bomb passes behind invaders: it neither erases nor draws on a cell holding one.
  if (game.CellMap[CellIndex(bomb.Row, bomb.Column)] == 0) {
    console.Locate(bomb.Row, bomb.Column);
    console.PrintText(game.FullWidthBlank);
  }
  if (phase == 1) {
    bomb.Row += 1;
    if (bomb.Row > kBottomRow) {
      bomb.State = 2;
      bomb.Row = kBottomRow;
    }
  }
  console.SetColour(kBombColour);
  const int cell = CellIndex(bomb.Row, bomb.Column);
  const int s = game.ShieldMap[cell];
  if (s == 0 && game.CellMap[cell] == 0) {
    console.Locate(bomb.Row, bomb.Column);
    console.PrintText(game.BombGlyphs[2 * ((bomb.Column / 2) % 2) + bomb.Row % 2]);
  }
  // The three tests below are all made on every fall, also after an earlier one (or the
  // bottom row) has already set the bomb exploding, as the original does.
  if (s > 0) {
    bomb.State = 2;
    bomb.HitKind = s;
    console.Locate(bomb.Row, bomb.Column);
    console.PrintText(Glyph(0x7630));
  }
  auto& shot = game.PlayerShot;
  // The row below the shot catches a bomb and a shot that crossed between two ticks.
  if (shot.State == kShotFlying && bomb.Column == shot.Column &&
      (bomb.Row == shot.Row || bomb.Row == shot.Row + 1)) {
    console.Tone(kShotMeetHz, kShotMeetDuration);
    bomb.State = 2;
    shot.State = kShotStruck;
  }
  // CannonCol is the cell the cannon was last drawn on: the cannon steps after the bombs.
  if (bomb.Column == game.CannonCol && bomb.Row == game.CannonRow) {
    game.GameState = kCannonDestroyed;
  }
}

}  // namespace

void BombStep(Console& console, Game& game, int k, int phase) {
  BombRecord& bomb = game.BombSlot[k];
  if (bomb.State == 0 && phase == 1) Launch(console, game, bomb);
  if (bomb.State >= 2) Explode(console, game, bomb);
  if (bomb.State == 1) Fall(console, game, bomb, phase);
}

}  // namespace gulborin
