// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/wave_setup.h"

#include "console/machine/shift_jis.h"
#include "invaders/formation.h"
#include "invaders/shields.h"
#include "shell/score_panel.h"

namespace gulborin {

namespace {

constexpr int kLowestWaveRow = 14;  // from the seventh wave on the formation starts here

// The playfield frame on the graphics plane, in this order: later boxes cover earlier ones.
struct FrameBox {
  int x1, y1, x2, y2, colour;
  bool filled;
};
constexpr FrameBox kFrame[] = {
    {0, 360, 639, 399, 1, true},  // blue band from the middle of row 23
    {0, 383, 639, 399, 3, true},  // cyan band behind row 25
    {0, 0, 639, 16, 1, true},     // blue strip behind the score panels
    {0, 16, 639, 399, 7, false},  // the double white frame
    {1, 17, 638, 398, 7, false},
};

constexpr int kShieldColumns[] = {10, 28, 46, 64};
constexpr int kShieldRow = 19;

}  // namespace

Sequence SetUpWave(Console& console, Game& game) {
  static const std::string kQuitHint = Sjis(" 左上にある [ESC] キーで終了できます。");

  game.WaveRow += 2;
  if (game.WaveRow > kLowestWaveRow) game.WaveRow = kLowestWaveRow;

  game.CannonPos = 16;
  game.CannonRow = kCannonRow;

  game.GameState = kPlayOn;
  game.ActiveBombSlots = 0;
  game.MysteryShip.State = 0;
  game.ShipSide = 0;
  game.ShotCounter = 0;
  game.SpawnClock = 0;

  console.ClearScreen();
  for (const FrameBox& box : kFrame) {
    console.DrawBox(box.x1, box.y1, box.x2, box.y2, box.colour, box.filled);
  }

  PlaceFormation(game, 2, game.WaveRow);

  game.MarchCursor = 0;
  game.MarchPhase = 0;
  game.MarchPeriod = 2;
  game.MarchDirection = 0;
  game.EdgeState = 0;
  game.LowestRow = 0;
  game.KillCount = 0;
  game.ShipToneIndex = 0;
  game.BombPhase = 0;
  game.MarchStarted = 0;

  DrawScore(console, game);
  DrawHiScore(console, game);

  for (int column : kShieldColumns) DrawShield(console, game, column, kShieldRow);

  for (int k = 1; k <= 3; ++k) game.BombSlot[k].State = 0;
  game.PlayerShot.State = kShotIdle;

  // No newline: one on row 25 would scroll the whole screen up.
  console.SetColour(1);
  console.Locate(25, 1);
  console.PrintText(kQuitHint);
  console.SetColour(7);

  return Sequence::TickLoop;
}

}  // namespace gulborin
