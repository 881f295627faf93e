// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/wave_setup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "play_fixture.h"

namespace gulborin::play_testing {
namespace {

// SetUpWave runs once on a fresh rig and is judged in two ways: by the rig's log of console calls,
// which fixes the order, and by single dots, which show what that order leaves where boxes
// overlap.
TEST(SetUpWave, ClearsTheScreenThenDrawsTheFiveFrameBoxesInOrder) {
  PlayRig rig;
  EXPECT_EQ(SetUpWave(rig.console, rig.game), Sequence::TickLoop);

  const std::vector<std::string> ops = rig.Ops();
  ASSERT_FALSE(ops.empty());
  EXPECT_EQ(ops.front(), "ClearScreen");
  EXPECT_EQ(rig.Ops("DrawBox"), (std::vector<std::string>{
                                    "DrawBox 0 360 639 399 1 filled",
                                    "DrawBox 0 383 639 399 3 filled",
                                    "DrawBox 0 0 639 16 1 filled",
                                    "DrawBox 0 16 639 399 7 outline",
                                    "DrawBox 1 17 638 398 7 outline",
                                }));
  // The boxes come before anything is written on the text screen.
  const auto first_box = std::find(ops.begin(), ops.end(), "DrawBox 0 360 639 399 1 filled");
  // rfind with position 0 can match only at the start, so this is a prefix test that takes the
  // first PrintText whatever its text. Both iterators point into ops, which the comparison below
  // needs.
  const auto first_text = std::find_if(
      ops.begin(), ops.end(), [](const std::string& op) { return op.rfind("PrintText", 0) == 0; });
  EXPECT_LT(first_box, first_text);

  // What the order leaves on the plane: the white frame over the blue strip at y 16, the
  // cyan band over the blue one, the open field black.
  EXPECT_EQ(rig.console.Dot(320, 8), 1);
  // Row 16 is the last row of the strip (0 to 16) and also the top edge of the outer outline, so
  // the later outline wins. Row 17 is the top edge of the inner one.
  EXPECT_EQ(rig.console.Dot(320, 16), 7);
  EXPECT_EQ(rig.console.Dot(320, 17), 7);
  // Row 370 lies in the blue band from 360 but above the cyan one from 383; row 390 lies in both,
  // and the later box covers the earlier.
  EXPECT_EQ(rig.console.Dot(320, 370), 1);
  EXPECT_EQ(rig.console.Dot(320, 390), 3);
  EXPECT_EQ(rig.console.Dot(0, 390), 7);
  // The outlines take x 0 and 1, so x 2 is the first dot of the band itself. On the right they
  // take 638 and 639, which leaves 637 to the open field.
  EXPECT_EQ(rig.console.Dot(2, 390), 3);
  EXPECT_EQ(rig.console.Dot(320, 200), 0);
  EXPECT_EQ(rig.console.Dot(638, 200), 7);
  EXPECT_EQ(rig.console.Dot(637, 200), 0);
}

TEST(SetUpWave, ShowsOnlyThePanelsTheShieldsAndTheQuitHint) {
  PlayRig rig;
  rig.game.Score = 120;
  rig.game.HiScore = 4560;
  // Leftovers of a previous wave on the screen are cleared away.
  rig.console.Locate(10, 10);
  rig.console.PrintText("leftover");
  SetUpWave(rig.console, rig.game);

  // Five full-width letters take ten columns, then come three blanks and five digits: 18 cells,
  // columns 3 to 20. The score is padded to five digits with zeros.
  EXPECT_EQ(RowText(rig.console, 1, 3, 20), "ＳＣＯＲＥ   00120");
  EXPECT_EQ(RowText(rig.console, 1, 30, 53), "ＨＩ　ＳＣＯＲＥ   04560");

  // Nothing but the shields between the panels and the hint: no invader, no cannon.
  for (int row = 2; row <= 24; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const bool shield = (row == 19 || row == 20) &&
                          ((column >= 10 && column <= 15) || (column >= 28 && column <= 33) ||
                           (column >= 46 && column <= 51) || (column >= 64 && column <= 69));
      // Comparing two truth values checks both ways: a hole in a shield fails, and so does
      // anything printed elsewhere, such as the leftover on row 10.
      EXPECT_EQ(rig.console.Cell(row, column).kind == CellKind::Blank, !shield)
          << "row " << row << " column " << column;
    }
  }

  const std::string hint = " 左上にある [ESC] キーで終了できます。";
  EXPECT_EQ(RowText(rig.console, 25, 1, 38), hint);
  // The hint is 38 columns wide, so the right half of its last full-width character falls in
  // column 38.
  EXPECT_EQ(rig.console.Cell(25, 38).kind, CellKind::Right);
  EXPECT_EQ(rig.console.Cell(25, 39).kind, CellKind::Blank);
  for (int column = 1; column <= 38; ++column) EXPECT_EQ(rig.console.Cell(25, column).colour, 1);
  EXPECT_EQ(rig.Ops("PrintText \" 左上"), std::vector<std::string>{"PrintText \"" + hint + "\" 0"});
  EXPECT_EQ(rig.console.Colour(), 7);
}

TEST(SetUpWave, DrawsTheFourShieldsAndSetsTheirPieces) {
  PlayRig rig;
  rig.game.ShieldMap[CellIndex(19, 12)] = 0;  // a piece lost in the last wave
  rig.game.ShieldMap[CellIndex(20, 66)] = 20;
  SetUpWave(rig.console, rig.game);

  for (int column : {10, 28, 46, 64}) {
    SCOPED_TRACE(column);
    const int upper[] = {4, 3, 5};
    const int lower[] = {3, 6, 3};
    // Each glyph code is 0x7620 plus the piece's map value, so 4 goes with 0x7624: the map and the
    // screen have to agree.
    const uint16_t upper_glyph[] = {0x7624, 0x7623, 0x7625};
    const uint16_t lower_glyph[] = {0x7623, 0x7626, 0x7623};
    for (int piece = 0; piece < 3; ++piece) {
      // A piece is two columns wide: the shield at 28 has its pieces at 28, 30 and 32.
      const int c = column + 2 * piece;
      EXPECT_EQ(rig.game.ShieldMap[CellIndex(19, c)], upper[piece]);
      EXPECT_EQ(rig.game.ShieldMap[CellIndex(20, c)], lower[piece]);
      EXPECT_EQ(GlyphAt(rig.console, 19, c), upper_glyph[piece]);
      EXPECT_EQ(GlyphAt(rig.console, 20, c), lower_glyph[piece]);
      EXPECT_EQ(rig.console.Cell(19, c).colour, 4);
    }
  }
}

// One game goes through nine set-ups, each working from the WaveRow the last one left: 11 becomes
// 13, then 15 is held at 14, where the lowest invaders stand on row 19.
TEST(SetUpWave, WaveRowGoesDownTwoRowsAWaveAndStopsAt14) {
  PlayRig rig;
  const std::vector<int> expected = {3, 5, 7, 9, 11, 13, 14, 14, 14};
  for (int wave_row : expected) {
    SetUpWave(rig.console, rig.game);
    EXPECT_EQ(rig.game.WaveRow, wave_row);
    // The formation stands on rows WaveRow + 1 to WaveRow + 5.
    EXPECT_EQ(rig.game.InvaderTable.Row[55], wave_row + 1);
    EXPECT_EQ(rig.game.InvaderTable.Row[1], wave_row + 5);
    EXPECT_EQ(rig.game.CellMap[CellIndex(wave_row + 5, 6)], 1);
  }
}

// Every field that must be reset first gets a value other than the one expected afterwards, so a
// field SetUpWave leaves out shows up. Not all go to zero: the cannon returns to 16 and 22, and
// MarchPeriod to 2.
TEST(SetUpWave, ResetsThePerWaveValuesAndKeepsTheOthers) {
  PlayRig rig;
  Game& g = rig.game;
  // A wave that ended in the middle of everything.
  g.CannonPos = 100;
  g.CannonRow = 5;
  g.GameState = kCannonDestroyed;
  g.ActiveBombSlots = 3;
  g.BombPhase = 3;
  for (int k = 1; k <= 3; ++k) g.BombSlot[k] = {20 + 2 * k, 10 + k, 5, 13};
  g.MysteryShip = {40, 30};
  g.ShipSide = 1;
  g.SpawnClock = 777;
  g.ShipToneIndex = 2;
  g.ShotCounter = 30;
  g.PlayerShot = {kShotStruck + 3, 12, 9};
  g.MarchCursor = 33;
  g.MarchPhase = 2;
  g.MarchPeriod = 1;
  g.MarchDirection = 1;
  g.EdgeState = 2;
  g.LowestRow = 18;
  g.MarchStarted = 1;
  g.KillCount = 55;
  // Values that carry over.
  g.Score = 2340;
  g.MarchToneIndex = 2;
  g.Speed = 9;
  g.ShipPhase = 4;
  g.BombCooldown = 3;

  SetUpWave(rig.console, g);

  EXPECT_EQ(g.CannonPos, 16);
  EXPECT_EQ(g.CannonRow, 22);
  EXPECT_EQ(g.GameState, kPlayOn);
  EXPECT_EQ(g.ActiveBombSlots, 0);
  EXPECT_EQ(g.BombPhase, 0);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(g.BombSlot[k].State, 0);
    EXPECT_EQ(g.BombSlot[k].Column, 20 + 2 * k);  // the position stays for the next launch
  }
  EXPECT_EQ(g.MysteryShip.State, 0);
  EXPECT_EQ(g.MysteryShip.Column, 30);
  EXPECT_EQ(g.ShipSide, 0);
  EXPECT_EQ(g.SpawnClock, 0);
  EXPECT_EQ(g.ShipToneIndex, 0);
  EXPECT_EQ(g.ShotCounter, 0);
  EXPECT_EQ(g.PlayerShot.State, kShotIdle);
  EXPECT_EQ(g.MarchCursor, 0);
  EXPECT_EQ(g.MarchPhase, 0);
  EXPECT_EQ(g.MarchPeriod, 2);
  EXPECT_EQ(g.MarchDirection, 0);
  EXPECT_EQ(g.EdgeState, 0);
  EXPECT_EQ(g.LowestRow, 0);
  EXPECT_EQ(g.MarchStarted, 0);
  EXPECT_EQ(g.KillCount, 0);

  EXPECT_EQ(g.Score, 2340);
  EXPECT_EQ(g.MarchToneIndex, 2);
  EXPECT_EQ(g.Speed, 9);
  EXPECT_EQ(g.ShipPhase, 4);
  EXPECT_EQ(g.BombCooldown, 3);
  for (int n = 1; n <= 55; ++n) EXPECT_GT(g.InvaderTable.Points[n], 0);
}

}  // namespace
}  // namespace gulborin::play_testing
