// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/cannon.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "play/tick_loop.h"
#include "play/wave_setup.h"
#include "play_fixture.h"

namespace gulborin::play_testing {
namespace {

// The rig's trace writes glyph codes in braces, so the "{7622}" strings in the tests below have to
// follow kShot if it changes.
constexpr uint16_t kCannon = 0x7621;
constexpr uint16_t kShot = 0x7622;

// The columns of row 22 that show the cannon's glyph.
std::vector<int> CannonColumns(const Console& console) {
  // The whole row is scanned, so a cannon glyph left behind by a move appears as an extra entry
  // instead of passing unnoticed.
  std::vector<int> columns;
  for (int column = 1; column <= kColumns; ++column) {
    if (GlyphAt(console, 22, column) == kCannon) columns.push_back(column);
  }
  return columns;
}

// A wave just set up, with the march's first pass over as far as the cannon is concerned.
void ReadyToPlay(PlayRig& rig, int cannon_pos) {
  // Setup runs first, so the values assigned below are the ones a test starts from.
  SetUpWave(rig.console, rig.game);
  rig.game.MarchStarted = 1;
  rig.game.CannonPos = cannon_pos;
  // Integer division keeps the column even: position 15 gives 3 * 2 = 6, while 16 to 19 all give
  // 8. CannonPos and CannonCol must be set as a matching pair.
  rig.game.CannonCol = (cannon_pos / 4) * 2;
}

// One row of the movement table: the key applied, how many steps it is applied for, and the
// position and column expected at the end.
struct MoveCase {
  int move_key;
  int steps;
  int cannon_pos;
  int cannon_col;
};

TEST(CannonMovement, TheColumnChangesWhenTheFinePositionCrossesAMultipleOfFour) {
  // Every case starts at position 16, where key 4 subtracts one per step, 6 adds one and 0 leaves
  // it alone. Eleven steps left give 5, and 5 / 4 * 2 is column 2. The 40-step and 200-step cases
  // run into the limits, 4 on the left and 152 on the right.
  const std::vector<MoveCase> cases = {
      {4, 1, 15, 6}, {6, 1, 17, 8}, {6, 3, 19, 8},     {6, 4, 20, 10}, {4, 11, 5, 2},
      {4, 12, 4, 2}, {4, 40, 4, 2}, {6, 200, 152, 76}, {0, 5, 16, 8},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.move_key << " x" << c.steps);
    PlayRig rig;
    ReadyToPlay(rig, 16);
    for (int step = 0; step < c.steps; ++step) {
      // The key is set again before each step, so the result does not depend on whether CannonStep
      // leaves it in place.
      rig.game.MoveKey = c.move_key;
      CannonStep(rig.console, rig.game);
    }
    EXPECT_EQ(rig.game.CannonPos, c.cannon_pos);
    EXPECT_EQ(rig.game.CannonCol, c.cannon_col);
    EXPECT_EQ(rig.game.CannonRow, 22);
    // One cannon on the row: every cell it left is blanked.
    EXPECT_EQ(CannonColumns(rig.console), std::vector<int>{c.cannon_col});
    EXPECT_EQ(rig.console.Cell(22, c.cannon_col).colour, 7);
    // Cases that end in column 8 still have the cannon in its starting cell, so there is no blank
    // to look for.
    if (c.cannon_col != 8) {
      EXPECT_EQ(GlyphAt(rig.console, 22, 8), kFullWidthBlank);
    }
  }
}

TEST(CannonMovement, NeitherDrawnNorControlledUntilTheFirstPassEnds) {
  PlayRig rig;
  SetUpWave(rig.console, rig.game);
  // Both keys are down from before the first tick, so the loop shows that held input has no effect
  // during the first pass.
  rig.console.Keys().Press(HeldKey::Left);
  rig.console.Keys().Press(HeldKey::Space);
  int tick = 0;
  while (rig.game.MarchStarted == 0) {
    ++tick;
    ASSERT_FALSE(Tick(rig.console, rig.game));
    // The tick that sets MarchStarted also draws the cannon, so it must skip the empty-row check
    // below.
    if (rig.game.MarchStarted == 1) break;
    EXPECT_TRUE(CannonColumns(rig.console).empty()) << tick;
    EXPECT_EQ(rig.game.CannonPos, 16);
    EXPECT_EQ(rig.game.PlayerShot.State, kShotIdle);
  }
  // 55 ticks draw the formation; the pass ends in the next one, which draws the cannon
  // where it was set up.
  EXPECT_EQ(tick, 56);
  EXPECT_EQ(CannonColumns(rig.console), std::vector<int>{8});
  EXPECT_EQ(rig.game.CannonPos, 16);
  EXPECT_EQ(rig.game.PlayerShot.State, kShotIdle);
  // A shot's first tone is 5000 Hz, so its absence shows that nothing was fired.
  for (const ToneEvent& t : rig.tones) EXPECT_NE(t.hz, 5000);

  Tick(rig.console, rig.game);
  // The held keys now act within one tick. The move from 16 to 15 shifts the cannon to column 6,
  // and the shot starts from that new column, one row above the cannon.
  EXPECT_EQ(rig.game.CannonPos, 15);
  EXPECT_EQ(CannonColumns(rig.console), std::vector<int>{6});
  EXPECT_EQ(rig.game.PlayerShot.State, kShotFlying);
  EXPECT_EQ(rig.game.PlayerShot.Column, 6);
  EXPECT_EQ(rig.game.PlayerShot.Row, 21);
}

TEST(ShotFlight, AShotMeetingNothingClimbsToRowTwoAndExplodesThere) {
  PlayRig rig;
  ReadyToPlay(rig, 80);  // column 40: between two formation columns
  rig.console.Keys().Press(HeldKey::Space);
  const Game& g = rig.game;

  Tick(rig.console, rig.game);
  ASSERT_GE(rig.tones.size(), 3u);
  EXPECT_EQ(rig.Hz(), (std::vector<int>{5000, 3000, 500}));
  for (const ToneEvent& t : rig.tones) EXPECT_EQ(t.length_us, ToneLength(0.1));
  for (int tick = 1; tick <= 20; ++tick) {
    SCOPED_TRACE(tick);
    // Tick 1 already ran above, to check the firing tones on their own. The row is 22 - tick, so
    // the loop covers rows 21 down to 2.
    if (tick > 1) Tick(rig.console, rig.game);
    const int row = 22 - tick;
    EXPECT_EQ(g.PlayerShot.State, kShotFlying);
    EXPECT_EQ(g.PlayerShot.Row, row);
    EXPECT_EQ(GlyphAt(rig.console, row, 40), kShot);
    EXPECT_EQ(rig.console.Cell(row, 40).colour, 3);
    // On tick 1 the cell below the shot is on the cannon's own row, so it is not blank.
    if (tick > 1) {
      EXPECT_EQ(GlyphAt(rig.console, row + 1, 40), kFullWidthBlank);
    }
  }
  // The 21st tick: the shot explodes on row 2; the frames, then the blank.
  const uint16_t frames[] = {0x7630, 0x7631, 0x7631, 0x7631, 0x7632, kFullWidthBlank};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(21 + i);
    Tick(rig.console, rig.game);
    EXPECT_EQ(g.PlayerShot.Row, 2);
    EXPECT_EQ(GlyphAt(rig.console, 2, 40), frames[i]);
    EXPECT_EQ(rig.console.Cell(2, 40).colour, 4);
    EXPECT_EQ(GlyphAt(rig.console, 3, 40), kFullWidthBlank);
    // The state counts from kShotStruck + 1 to kShotStruck + 5 over five ticks, and the sixth
    // prints the blank and returns to idle. Space is held throughout, yet ShotCounter stays at 1
    // because a new shot needs the idle state.
    EXPECT_EQ(g.PlayerShot.State, i < 5 ? kShotStruck + 1 + i : kShotIdle);
    EXPECT_EQ(g.ShotCounter, 1);
  }
  // One print for each of rows 21 to 2; the explosion on row 2 does not draw the shot again.
  EXPECT_EQ(rig.Ops("PrintText \"{7622}\"").size(), 20u);
  // Held, the fire key fires again in the next tick.
  Tick(rig.console, rig.game);
  EXPECT_EQ(g.ShotCounter, 2);
  EXPECT_EQ(g.PlayerShot.Row, 21);
}

TEST(ShotFlight, AnInvaderOnRow21IsHitInTheTickOfFiringWithoutTheShotBeingDrawn) {
  for (int n : {1, 30, 45}) {
    SCOPED_TRACE(n);
    PlayRig rig;
    ReadyToPlay(rig, 40);  // column 20
    Game& g = rig.game;
    // Starting at 990 takes the total to four digits, which the single leading zero in the score
    // check relies on. Invader 1 is worth 10, giving "01000".
    g.Score = 990;
    // The old map cell must be cleared before Row and Column change, because its index is computed
    // from them. The table and CellMap then agree on a single cell for this invader.
    g.CellMap[CellIndex(g.InvaderTable.Row[n], g.InvaderTable.Column[n])] = 0;
    g.InvaderTable.Row[n] = 21;
    g.InvaderTable.Column[n] = 20;
    g.CellMap[CellIndex(21, 20)] = n;
    // Read before the step, since a hit sets the table entry to 0.
    const int points = g.InvaderTable.Points[n];
    g.FireKey = 1;
    rig.ClearTrace();
    CannonStep(rig.console, g);

    // Three firing tones come first, then six hit tones falling from 5000 to 1000 in steps of 800,
    // all within the one step.
    EXPECT_EQ(rig.Hz(), (std::vector<int>{5000, 3000, 500, 5000, 4200, 3400, 2600, 1800, 1000}));
    EXPECT_EQ(g.Score, 990 + points);
    EXPECT_EQ(g.InvaderTable.Points[n], 0);
    EXPECT_EQ(g.CellMap[CellIndex(21, 20)], 0);
    EXPECT_EQ(g.KillCount, 1);
    EXPECT_EQ(g.PlayerShot.State, kShotStruck + 1);
    EXPECT_EQ(GlyphAt(rig.console, 21, 20), 0x7630);
    EXPECT_TRUE(rig.Ops("PrintText \"{7622}\"").empty());
    EXPECT_EQ(RowText(rig.console, 1, 16, 20), "0" + std::to_string(990 + points));
  }
}

TEST(ShotFlight, AnInvaderMarchingIntoTheShotsCellIsNotHit) {
  PlayRig rig;
  ReadyToPlay(rig, 16);
  Game& g = rig.game;
  // A moving pass begins: its first visit moves invader 1 from (8, 6) to (8, 8), where the
  // shot stands.
  g.MarchPhase = 1;
  g.PlayerShot = {kShotFlying, 8, 8};
  // Setting the state puts nothing on the screen, so the shot is drawn by hand in the cell the
  // invader is about to enter.
  rig.console.Locate(8, 8);
  rig.console.PrintText(g.ShotGlyph);
  Tick(rig.console, g);

  EXPECT_EQ(g.InvaderTable.Column[1], 8);
  EXPECT_EQ(g.InvaderTable.Points[1], 10);
  EXPECT_EQ(g.KillCount, 0);
  EXPECT_EQ(g.PlayerShot.State, kShotFlying);
  EXPECT_EQ(g.PlayerShot.Row, 7);
  EXPECT_EQ(GlyphAt(rig.console, 8, 8), 0x762E);  // the invader, not erased by the shot
  EXPECT_EQ(GlyphAt(rig.console, 7, 8), kShot);
}

TEST(ShotFlight, AShotEnteringAShieldPieceIsDrawnOverItAndRemovesItNextTick) {
  PlayRig rig;
  ReadyToPlay(rig, 60);  // column 30: the middle of the second shield
  Game& g = rig.game;
  // The first shot stops on the lower piece, the next one on the upper piece.
  for (int row : {20, 19}) {
    SCOPED_TRACE(row);
    g.FireKey = 1;
    CannonStep(rig.console, g);
    // With the key released, the stepping loops below cannot launch another shot once this one
    // returns to idle.
    g.FireKey = 0;
    while (g.PlayerShot.Row > row) CannonStep(rig.console, g);
    EXPECT_EQ(GlyphAt(rig.console, row, 30), kShot);
    // The shot's glyph already covers the piece while the map still holds it; the next step
    // resolves the hit. In the second round the cell on row 20 is empty, so the shot passes
    // through it to row 19.
    EXPECT_GT(g.ShieldMap[CellIndex(row, 30)], 0);

    CannonStep(rig.console, g);
    EXPECT_EQ(g.ShieldMap[CellIndex(row, 30)], 0);
    EXPECT_EQ(g.PlayerShot.Row, row);
    EXPECT_EQ(g.PlayerShot.State, kShotStruck + 1);
    EXPECT_EQ(GlyphAt(rig.console, row, 30), 0x7630);
    while (g.PlayerShot.State != kShotIdle) CannonStep(rig.console, g);
    EXPECT_EQ(GlyphAt(rig.console, row, 30), kFullWidthBlank);
  }
  // The neighbouring pieces are untouched.
  EXPECT_EQ(g.ShieldMap[CellIndex(19, 28)], 4);
  EXPECT_EQ(g.ShieldMap[CellIndex(20, 32)], 3);
}

TEST(ShotFlight, AShotMetByABombEarlierInTheTickExplodesWhereItStood) {
  PlayRig rig;
  ReadyToPlay(rig, 16);
  Game& g = rig.game;
  // The initialiser order is state, column, row, the reverse of the row-first order that GlyphAt
  // takes.
  g.PlayerShot = {kShotFlying, 30, 12};
  g.ActiveBombSlots = 1;
  g.BombPhase = 4;  // the next tick is a bomb tick
  g.BombSlot[1] = {30, 11, 1, 0};
  Tick(rig.console, g);
  // The row is still 12, so the shot did not climb in the tick that destroyed it.
  EXPECT_EQ(g.PlayerShot.Row, 12);
  EXPECT_EQ(g.PlayerShot.State, kShotStruck + 1);
  EXPECT_EQ(GlyphAt(rig.console, 12, 30), 0x7630);
}

// The shot's state when the fire key is pressed, and the counter before and after that single
// step.
struct CounterCase {
  int shot_state;
  int before;
  int after;
};

TEST(ShotCounter, CountsTheShotsFiredAndCyclesFrom38BackTo24) {
  // Firing adds one until 38, which is followed by 24, so values below 24 are not revisited. The
  // last two rows press fire while a shot is flying or exploding, and the counter stays at 5.
  const std::vector<CounterCase> cases = {
      {kShotIdle, 0, 1},   {kShotIdle, 1, 2},   {kShotIdle, 37, 38},     {kShotIdle, 38, 24},
      {kShotIdle, 24, 25}, {kShotFlying, 5, 5}, {kShotStruck + 2, 5, 5},
  };
  for (const CounterCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.shot_state << " " << c.before);
    PlayRig rig;
    ReadyToPlay(rig, 80);
    rig.game.PlayerShot = {c.shot_state, 50, 14};
    rig.game.ShotCounter = c.before;
    rig.game.FireKey = 1;
    CannonStep(rig.console, rig.game);
    EXPECT_EQ(rig.game.ShotCounter, c.after);
    // Tones must sound exactly when the shot was idle, so an ignored key press is silent too.
    EXPECT_EQ(rig.tones.empty(), c.shot_state != kShotIdle);
  }
}

}  // namespace
}  // namespace gulborin::play_testing
