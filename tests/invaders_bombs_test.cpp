// SPDX-License-Identifier: GPL-2.0-or-later
// The bombs: slots opening with the march, the launch and its random draw, the fall with
// its tests, the explosions.
#include <gtest/gtest.h>

#include <vector>

#include "invaders_fixture.h"

namespace gulborin::testing {
namespace {

// Leaves only formation column k alive, so that a launch can come only from there.
void KeepOnlyColumn(InvadersRig& rig, int k) {
  // Invaders are numbered along rows of 11, so a column's members are 11 apart: for k = 2 the ones
  // spared are 2, 13, 24, 35 and 46.
  for (int n = 1; n <= 55; ++n) {
    if ((n - 1) % 11 + 1 != k) rig.Kill(n);
  }
}

// Steps slot 1 on bomb ticks until a draw picks the one live column and it launches.
void LaunchFromSlot1(InvadersRig& rig) {
  auto& bomb = rig.game.BombSlot[1];
  // Phase 1 is the launch phase. A draw that picks an empty column launches nothing, so the step
  // is repeated, with the cooldown zeroed each time to leave the outcome to the draw alone.
  for (int i = 0; i < 1000 && bomb.State == 0; ++i) {
    rig.game.BombCooldown = 0;
    BombStep(rig.console, rig.game, 1, 1);
  }
  // A failed assertion here leaves only this helper; the calling test goes on with a slot that is
  // still free.
  ASSERT_NE(bomb.State, 0) << "no launch in 1000 draws";
}

// A pass takes 55 ticks, one for each invader of a full wave, so the slot count is looked at after
// ticks 56, 111, 166 and 221. The fourth look finds it still at 3.
TEST(Bombs, SlotsOpenOnePerPassEndUpToThree) {
  InvadersRig rig;
  rig.game.CannonCol = 0;  // out of every bomb's way
  rig.SetUpWave(3);
  rig.Mark();
  rig.Ticks(55);
  EXPECT_EQ(rig.Count("Random"), 0);  // no bomb in the first pass
  for (int passEnd = 1; passEnd <= 4; ++passEnd) {
    rig.Tick();
    EXPECT_EQ(rig.game.ActiveBombSlots, std::min(passEnd, 3));
    rig.Ticks(54);
  }
}

// The draw comes before the cooldown is considered. Skipping it for a blocked launch would change
// how many random numbers are used, and so every later draw.
TEST(Bombs, EveryLaunchPhaseOfAFreeSlotDrawsEvenWhenTheLaunchIsBlocked) {
  struct Case {
    const char* what;
    int phase, cooldown;
    std::vector<int> states;  // of slots 1 to 3 before
    int draws, launches;
  };
  const Case cases[] = {
      {"cooldown blocks all three", 1, 5, {0, 0, 0}, 3, 0},
      {"the first launch blocks the others", 1, 0, {0, 0, 0}, 3, 1},
      {"a falling or exploding slot draws nothing", 1, 0, {1, 4, 0}, 1, 1},
      {"no draw outside the launch phase", 2, 0, {0, 0, 0}, 0, 0},
      {"nor in the fourth", 4, 0, {0, 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InvadersRig rig;
    rig.SetUpWave(3);
    rig.game.BombCooldown = c.cooldown;
    // The fields are column, row, state and kind of hit. State 0 is a free slot, 1 a falling bomb,
    // and from 2 on a burst. Slots count from 1 and the vector from 0.
    for (int k = 1; k <= 3; ++k) rig.game.BombSlot[k] = {6, 10, c.states[k - 1], 0};
    rig.Mark();
    for (int k = 1; k <= 3; ++k) BombStep(rig.console, rig.game, k, c.phase);
    EXPECT_EQ(rig.Count("Random"), c.draws);
    int launched = 0;
    for (int k = 1; k <= 3; ++k) {
      // Only slots that were free before can count as launches; the falling and exploding ones are
      // nonzero throughout.
      launched += c.states[k - 1] == 0 && rig.game.BombSlot[k].State != 0 ? 1 : 0;
    }
    EXPECT_EQ(launched, c.launches);
    // A launch sets the cooldown to 8. Otherwise the step leaves it as it was, even at 5, so
    // counting it down is not the step's work.
    EXPECT_EQ(rig.game.BombCooldown, c.launches > 0 ? 8 : c.cooldown);
  }
}

// The launch phase comes every fourth tick and the cooldown lasts eight, so every second launch
// phase can launch. At tick 5 the two free slots draw in vain; at tick 9 they draw again and one
// of them launches.
TEST(Bombs, LaunchesComeAtMostOneEveryEightTicks) {
  InvadersRig rig;
  rig.game.CannonCol = 0;
  rig.SetUpWave(3);
  rig.game.ActiveBombSlots = 3;
  std::vector<int> draws, launches;
  for (int tick = 1; tick <= 24; ++tick) {
    int freeBefore = 0;
    for (int k = 1; k <= 3; ++k) freeBefore += rig.game.BombSlot[k].State == 0 ? 1 : 0;
    rig.Mark();
    rig.Tick();
    int freeAfter = 0;
    for (int k = 1; k <= 3; ++k) freeAfter += rig.game.BombSlot[k].State == 0 ? 1 : 0;
    draws.push_back(rig.Count("Random"));
    // Fewer free slots means a launch. This works because no bomb ends within the 24 ticks: one
    // launched at tick 1 from row 8 has only reached row 14 by tick 21.
    if (freeAfter < freeBefore) launches.push_back(tick);
  }
  EXPECT_EQ(launches, (std::vector<int>{1, 9, 17}));
  // Bomb ticks 1, 5, 9, 13, 17, 21: every free slot draws, launched or not.
  EXPECT_EQ(draws, (std::vector<int>{3, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0,
                                     1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(Bombs, LaunchNeedsALiveInvaderAboveRowTwenty) {
  struct Case {
    const char* what;
    int waveRow;
    bool allDown;
    bool launches;
  };
  // The lowest invaders stand five rows below the wave's row, so 14 puts them on row 19, the last
  // from which a bomb may start.
  const Case cases[] = {
      {"lowest invader on row 19", 14, false, true},
      {"lowest invader on row 20", 15, false, false},
      {"lowest invader on row 21", 16, false, false},
      {"no live invader in the column", 3, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InvadersRig rig;
    rig.SetUpWave(c.waveRow);
    if (c.allDown) {
      for (int n = 1; n <= 55; ++n) rig.Kill(n);
    }
    rig.Mark();
    for (int i = 0; i < 50; ++i) {
      rig.game.BombCooldown = 0;
      BombStep(rig.console, rig.game, 1, 1);
      if (rig.game.BombSlot[1].State != 0) break;
    }
    EXPECT_EQ(rig.game.BombSlot[1].State != 0, c.launches);
    if (!c.launches) {
      // Each of the 50 steps drew, although none could launch: the state of the column is looked
      // at only after the draw.
      EXPECT_EQ(rig.Count("Random"), 50);
    }
  }
}

TEST(Bombs, ABombFromRowNineteenEntersRowTwentyInTheSameTick) {
  // Column 1 (screen column 6) has no shield below; column 2 (screen column 10) stands
  // over the first shield's lower left piece.
  struct Case {
    int formationColumn, column;
    bool strikesShield;
  };
  for (const Case c : {Case{1, 6, false}, Case{2, 10, true}}) {
    SCOPED_TRACE(c.column);
    InvadersRig rig;
    // Puts the lowest invaders on row 19. The launch and the first fall belong to the same step,
    // so the bomb is already on row 20 when the helper returns.
    rig.SetUpWave(14);
    KeepOnlyColumn(rig, c.formationColumn);
    LaunchFromSlot1(rig);
    const auto& bomb = rig.game.BombSlot[1];
    EXPECT_EQ(bomb.Column, c.column);
    EXPECT_EQ(bomb.Row, 20);
    // The strike is also found in the launching step: the bomb goes straight to state 2, the start
    // of its burst, without showing a falling glyph on row 20.
    if (c.strikesShield) {
      EXPECT_EQ(bomb.State, 2);
      EXPECT_EQ(bomb.HitKind, 3);
      EXPECT_EQ(rig.JisAt(20, c.column), 0x7630);
    } else {
      EXPECT_EQ(bomb.State, 1);
      EXPECT_EQ(rig.JisAt(20, c.column), 0x7635);  // kind 2 on this column, even row
    }
    EXPECT_EQ(rig.console.Cell(20, c.column).colour, 6);
  }
}

TEST(Bombs, TheGlyphFollowsTheColumnAndTheRowsParity) {
  struct Case {
    int column, row;
    uint16_t jis;
  };
  // Columns 8 and 40 share one pair of glyphs and column 6 has another. The first of a pair is for
  // even rows and the second for odd ones, so column 40 on row 13 gives 0x7634.
  const Case cases[] = {
      {8, 10, 0x7633}, {8, 9, 0x7634}, {6, 10, 0x7635}, {6, 9, 0x7636}, {40, 13, 0x7634}};
  for (const Case& c : cases) {
    InvadersRig rig;
    // Starts one row higher, as the step in phase 1 moves the bomb down before drawing it. The
    // cell it left must be erased, or the bomb would leave a trail.
    rig.game.BombSlot[1] = {c.column, c.row - 1, 1, 0};
    BombStep(rig.console, rig.game, 1, 1);
    EXPECT_EQ(rig.JisAt(c.row, c.column), c.jis) << c.column << "," << c.row;
    EXPECT_TRUE(rig.Erased(c.row - 1, c.column));
  }
}

// Here the burst moves on two frames a step, from state 2 to 4, 6, 8 and 10, and the step after
// that frees the slot.
TEST(Bombs, AShieldHitShowsEveryOtherFrameThenTheBittenPiece) {
  InvadersRig rig;
  rig.SetUpWave(3);
  rig.game.BombSlot[1] = {12, 18, 1, 0};
  BombStep(rig.console, rig.game, 1, 1);
  EXPECT_EQ(rig.game.BombSlot[1].Row, 19);
  // In the tick of the strike, then frames 2, 4, 6, 8 and 10 (which writes nothing).
  const uint16_t shown[] = {0x7630, 0x7630, 0x7631, 0x7631, 0x7632};
  for (int tick = 0; tick < 5; ++tick) {
    // The phases run on through 2, 3, 4 and 1, since a burst moves in each of them and not just in
    // the phase of the fall.
    if (tick > 0) BombStep(rig.console, rig.game, 1, tick % 4 + 1);
    EXPECT_EQ(rig.JisAt(19, 12), shown[tick]) << tick;
    // The map keeps the whole piece while the burst is showing. Only the last step changes 3 to 13
    // and draws the bitten piece, so screen and map change together.
    EXPECT_EQ(rig.game.ShieldMap[CellIndex(19, 12)], 3) << tick;
    EXPECT_EQ(rig.game.BombSlot[1].State, 2 * tick + 2) << tick;
  }
  BombStep(rig.console, rig.game, 1, 2);
  EXPECT_EQ(rig.game.BombSlot[1].State, 0);
  EXPECT_EQ(rig.game.BombSlot[1].HitKind, 0);
  EXPECT_EQ(rig.JisAt(19, 12), 0x7643);
  EXPECT_EQ(rig.console.Cell(19, 12).colour, 4);
  EXPECT_EQ(rig.game.ShieldMap[CellIndex(19, 12)], 13);
}

TEST(Bombs, OnTheBottomRowABombIsDrawnOnceMoreThenBurstsForNineTicks) {
  InvadersRig rig;
  rig.game.BombSlot[1] = {40, 24, 1, 0};
  BombStep(rig.console, rig.game, 1, 1);
  // Row 24 is the last: the step that would take the bomb lower leaves it there, draws it again
  // and starts the burst.
  EXPECT_EQ(rig.game.BombSlot[1].Row, 24);
  EXPECT_EQ(rig.game.BombSlot[1].State, 2);
  EXPECT_EQ(rig.JisAt(24, 40), 0x7633);
  // With no shield piece to bite, the burst goes through its frames one by one. That takes nine
  // steps where a shield hit takes five, and it ends with two of blank.
  const uint16_t shown[] = {0x7630, 0x7630, 0x7631,          0x7631,         0x7631,
                            0x7632, 0x7632, kFullWidthBlank, kFullWidthBlank};
  for (int tick = 0; tick < 9; ++tick) {
    EXPECT_NE(rig.game.BombSlot[1].State, 0) << tick;
    BombStep(rig.console, rig.game, 1, tick % 4 + 1);
    EXPECT_EQ(rig.JisAt(24, 40), shown[tick]) << tick;
  }
  EXPECT_EQ(rig.game.BombSlot[1].State, 0);
}

TEST(Bombs, ABombMeetingTheShotBurstsWithItAndOneTone) {
  struct Case {
    const char* what;
    int bombRow, phase, shotRow, shotColumn;
    bool meets;
  };
  // The test is made after the fall and covers the shot's row and the one below it. A bomb falling
  // from row 12 to 13 meets a shot on row 12, though the two are never in one cell; without that
  // second row they could pass through each other.
  const Case cases[] = {
      {"falls into the shot's cell", 11, 1, 12, 20, true},
      {"falls to the row below the shot", 12, 1, 12, 20, true},
      {"already in the shot's cell", 12, 2, 12, 20, true},
      {"stands just above the shot", 11, 2, 12, 20, false},
      {"falls two rows below the shot", 13, 1, 12, 20, false},
      {"in the next column", 11, 1, 12, 22, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InvadersRig rig;
    // The shot's fields come in another order than a bomb's: state, column, row.
    rig.game.PlayerShot = {kShotFlying, c.shotColumn, c.shotRow};
    rig.game.BombSlot[1] = {20, c.bombRow, 1, 0};
    rig.game.BombSlot[2] = {20, c.bombRow, 1, 0};  // a second bomb on the same spot
    rig.Mark();
    BombStep(rig.console, rig.game, 1, c.phase);
    BombStep(rig.console, rig.game, 2, c.phase);
    // Bombs and the shot use the same numbers for flying and struck, so the shot's constants serve
    // for both.
    EXPECT_EQ(rig.game.BombSlot[1].State, c.meets ? kShotStruck : kShotFlying);
    EXPECT_EQ(rig.game.BombSlot[2].State, 1);  // the shot was already bursting
    EXPECT_EQ(rig.game.PlayerShot.State, c.meets ? kShotStruck : kShotFlying);
    EXPECT_EQ(rig.Tones(), c.meets ? std::vector<int>{3000} : std::vector<int>{});
  }
}

TEST(Bombs, TheFallsTestsAreAllMadeAfterAStrike) {
  // A bomb striking a shield piece where the shot stands: the piece and the shot both count.
  InvadersRig rig;
  rig.SetUpWave(3);
  // The shot stands in the cell the bomb is about to enter, which also holds a shield piece, so
  // one fall meets both.
  rig.game.PlayerShot = {kShotFlying, 12, 19};
  rig.game.BombSlot[1] = {12, 18, 1, 0};
  rig.Mark();
  BombStep(rig.console, rig.game, 1, 1);
  // Meeting the shot has not wiped out the kind of hit, which the end of the burst needs in order
  // to bite the piece.
  EXPECT_EQ(rig.game.BombSlot[1].HitKind, 3);
  EXPECT_EQ(rig.game.PlayerShot.State, kShotStruck);
  EXPECT_EQ(rig.Tones(), std::vector<int>{3000});
}

TEST(Bombs, ABombInTheCannonsCellEndsPlayAndOneBesideItPasses) {
  struct Case {
    int column;
    bool hits;
  };
  // Column 8 is the cannon's own; 10 and 6 are its neighbours on either side, and a bomb there
  // must fall past without effect.
  for (const Case c : {Case{8, true}, Case{10, false}, Case{6, false}}) {
    SCOPED_TRACE(c.column);
    InvadersRig rig;
    rig.game.CannonCol = 8;
    rig.game.BombSlot[1] = {c.column, 20, 1, 0};
    int phase = 0;
    bool endedOnRow22 = false;
    // Runs until the bomb stops falling. The phase goes from 0 to 1 at once, so the first step
    // already moves the bomb, and then every fourth one does.
    while (rig.game.BombSlot[1].State == 1) {
      phase = phase % 4 + 1;
      BombStep(rig.console, rig.game, 1, phase);
      if (rig.game.GameState == kCannonDestroyed && !endedOnRow22) {
        // Row 22 is the cannon's row, two falls below the start.
        endedOnRow22 = rig.game.BombSlot[1].Row == 22;
        EXPECT_EQ(rig.game.BombSlot[1].State, 1);  // the bomb goes on falling
      }
    }
    EXPECT_EQ(rig.game.GameState, c.hits ? kCannonDestroyed : kPlayOn);
    EXPECT_EQ(endedOnRow22, c.hits);
    // In all three cases the bomb reaches the bottom row, so hitting the cannon does not use it
    // up.
    EXPECT_EQ(rig.game.BombSlot[1].Row, 24);
  }
}

TEST(Bombs, ABombPassesBehindInvadersWithoutHarmingThem) {
  InvadersRig rig;
  rig.SetUpWave(3);
  // A copy from before the bomb exists, to compare the invaders' points and the cell map with
  // afterwards.
  const Game before = rig.game;
  rig.game.BombSlot[1] = {6, 6, 1, 0};  // over invader 12 (row 7) and invader 1 (row 8)
  rig.Mark();
  // Three steps in phase 1 are three falls, from row 6 to 9; the phases between are left out, as
  // they would not move it.
  for (int i = 0; i < 3; ++i) BombStep(rig.console, rig.game, 1, 1);
  EXPECT_EQ(rig.game.BombSlot[1].Row, 9);
  EXPECT_EQ(rig.game.InvaderTable.Points, before.InvaderTable.Points);
  EXPECT_EQ(rig.game.CellMap, before.CellMap);
  // Neither drawn nor erased on rows 7 and 8; drawn again on row 9.
  for (const std::string& op : rig.Ops()) {
    EXPECT_NE(op, "Locate 7 6");
    EXPECT_NE(op, "Locate 8 6");
  }
  // Below the formation the bomb shows again, with the glyph for column 6 on an odd row.
  EXPECT_EQ(rig.JisAt(9, 6), 0x7636);
}

}  // namespace
}  // namespace gulborin::testing
