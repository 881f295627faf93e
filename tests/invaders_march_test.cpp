// SPDX-License-Identifier: GPL-2.0-or-later
// The march: the first pass, moving and still passes, the edges, the end at the cannon's
// row, the pass-end tones and the last invader's trail.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "invaders_fixture.h"

namespace gulborin::testing {
namespace {

struct Extent {
  int left = 99, right = 0, top = 99, bottom = 0;
};

Extent LiveExtent(const Game& game) {
  Extent e;
  const auto& t = game.InvaderTable;
  for (int n = 1; n <= 55; ++n) {
    if (t.Points[n] == 0) continue;
    e.left = std::min(e.left, t.Column[n]);
    e.right = std::max(e.right, t.Column[n]);
    e.top = std::min(e.top, t.Row[n]);
    e.bottom = std::max(e.bottom, t.Row[n]);
  }
  return e;
}

class March : public ::testing::Test {
 protected:
  March() { rig.bombs = false; }
  InvadersRig rig;
};

TEST_F(March, FirstPassDrawsOneInvaderATickFromTheBottomLeftAndMovesNothing) {
  rig.SetUpWave(3);
  const auto& t = rig.game.InvaderTable;
  const Game placed = rig.game;
  for (int tick = 1; tick <= 55; ++tick) {
    rig.Mark();
    rig.Tick();
    // Invader n is drawn in tick n, in its second frame, in the colour of its row.
    const int n = tick;
    SCOPED_TRACE(n);
    const std::vector<std::string> expected = {
        "SetColour " + std::to_string(rig.game.RowColours[t.Row[n]]),
        "Locate " + std::to_string(t.Row[n]) + " " + std::to_string(t.Column[n]),
        "PrintText \"{762" + std::string(1, "FDB"[t.GlyphBase[n] / 2]) + "}\" 0"};
    EXPECT_EQ(rig.Ops(), expected);
    if (n < 55) {
      EXPECT_TRUE(rig.Erased(t.Row[n + 1], t.Column[n + 1]));
    }
  }
  EXPECT_EQ(rig.JisAt(8, 6), 0x762F);
  EXPECT_EQ(rig.console.Cell(8, 6).colour, 5);
  EXPECT_EQ(rig.JisAt(4, 46), 0x762B);
  EXPECT_EQ(rig.console.Cell(4, 46).colour, 3);
  EXPECT_EQ(t.Column, placed.InvaderTable.Column);
  EXPECT_EQ(t.Row, placed.InvaderTable.Row);
  EXPECT_EQ(rig.game.MarchStarted, 0);
  EXPECT_EQ(rig.game.ActiveBombSlots, 0);

  // The pass ends at the start of the next tick: the first tone, and invader 1 moves.
  rig.Mark();
  rig.Tick();
  EXPECT_EQ(rig.Tones(), std::vector<int>{95});
  EXPECT_EQ(rig.game.MarchStarted, 1);
  EXPECT_EQ(rig.game.ActiveBombSlots, 1);
  EXPECT_EQ(rig.game.MarchPhase, 1);
  EXPECT_EQ(t.Column[1], 8);
  EXPECT_EQ(rig.JisAt(8, 8), 0x762E);
  EXPECT_EQ(rig.JisAt(8, 6), kFullWidthBlank);
}

TEST_F(March, PassEndTonesRunThroughTheTableAcrossWaves) {
  rig.SetUpWave(3);
  rig.Mark();
  rig.Ticks(4 * 55 + 1);
  EXPECT_EQ(rig.Tones(), (std::vector<int>{95, 90, 85, 100}));
  // A new wave keeps the index going.
  rig.SetUpWave(5);
  rig.Mark();
  rig.Ticks(2 * 55 + 1);
  EXPECT_EQ(rig.Tones(), (std::vector<int>{95, 90}));
}

TEST_F(March, FullFormationMarchesToTheRightEdgeStepsDownAndTurns) {
  rig.SetUpWave(3);
  rig.Ticks(55);
  for (int moving = 1; moving <= 15; ++moving) {
    SCOPED_TRACE(moving);
    rig.Ticks(55);  // a moving pass
    Extent e = LiveExtent(rig.game);
    EXPECT_EQ(e.left, 6 + 2 * moving);
    EXPECT_EQ(e.right, 46 + 2 * moving);
    EXPECT_EQ(rig.game.EdgeState, moving == 15 ? 1 : 0);
    rig.Ticks(55);  // a still pass
    EXPECT_EQ(LiveExtent(rig.game).right, e.right);
  }
  EXPECT_EQ(rig.game.MarchDirection, 0);
  // The next moving pass steps down and moves none sideways.
  rig.Ticks(55);
  Extent e = LiveExtent(rig.game);
  EXPECT_EQ(rig.game.MarchDirection, 1);
  EXPECT_EQ(rig.game.EdgeState, 2);
  EXPECT_EQ(e.left, 36);
  EXPECT_EQ(e.right, 76);
  EXPECT_EQ(e.top, 5);
  EXPECT_EQ(e.bottom, 9);
  EXPECT_TRUE(rig.Erased(4, 76));
  EXPECT_EQ(rig.JisAt(5, 76), 0x762A);
  EXPECT_EQ(rig.console.Cell(5, 76).colour, 2);
  rig.Ticks(55);  // still
  EXPECT_EQ(LiveExtent(rig.game).top, 5);
  rig.Ticks(55);  // moving left
  e = LiveExtent(rig.game);
  EXPECT_EQ(rig.game.EdgeState, 0);
  EXPECT_EQ(e.left, 34);
  EXPECT_EQ(e.right, 74);
  EXPECT_EQ(e.top, 5);
}

TEST_F(March, DestroyedLeftColumnsLetTheFormationTravelFurtherLeft) {
  struct Case {
    int columnsDestroyed, movingPassesToEdge;
  };
  for (const Case c : {Case{0, 1}, Case{1, 3}, Case{2, 5}}) {
    SCOPED_TRACE(c.columnsDestroyed);
    InvadersRig r;
    r.bombs = false;
    r.SetUpWave(3);
    for (int column = 1; column <= c.columnsDestroyed; ++column) {
      for (int n = column; n <= 55; n += 11) r.Kill(n);
    }
    r.game.MarchDirection = 1;
    const int perPass = 55 - 5 * c.columnsDestroyed;
    r.Ticks(perPass);
    for (int moving = 1; moving <= c.movingPassesToEdge; ++moving) {
      EXPECT_EQ(r.game.EdgeState, 0);
      r.Ticks(perPass);
      if (moving < c.movingPassesToEdge) r.Ticks(perPass);
    }
    // The first invader to land on column 4 set the edge; the rest still stepped.
    EXPECT_EQ(r.game.EdgeState, 1);
    EXPECT_EQ(LiveExtent(r.game).left, 4);
    EXPECT_EQ(LiveExtent(r.game).right, 46 - 2 * c.movingPassesToEdge);
  }
}

TEST_F(March, AnInvaderOnAShieldPieceDestroysIt) {
  // From the seventh wave on the bottom row stands on the shields' upper pieces.
  rig.SetUpWave(14);
  rig.Ticks(11);  // the bottom row is drawn
  for (int column : {10, 14, 30, 46}) {
    EXPECT_EQ(rig.game.ShieldMap[CellIndex(19, column)], 0) << column;
    EXPECT_EQ(rig.JisAt(19, column), 0x762F) << column;
  }
  for (int column : {12, 28, 32, 48, 50, 64}) {
    EXPECT_NE(rig.game.ShieldMap[CellIndex(19, column)], 0) << column;
  }

  // Stepping down onto the lower pieces destroys them; moving on blanks the cell for good.
  InvadersRig down;
  down.bombs = false;
  down.SetUpWave(13);  // bottom row on 18
  down.game.EdgeState = 1;
  down.Ticks(55 + 55);  // first pass, then the moving pass that steps down
  EXPECT_EQ(down.game.InvaderTable.Row[1], 19);
  EXPECT_EQ(down.game.ShieldMap[CellIndex(19, 10)], 0);
  EXPECT_EQ(down.game.ShieldMap[CellIndex(19, 12)], 3);
  down.Ticks(55 + 55);  // still, then a moving pass to the left
  EXPECT_EQ(down.game.InvaderTable.Column[2], 8);
  EXPECT_EQ(down.game.ShieldMap[CellIndex(19, 10)], 0);
  EXPECT_EQ(down.JisAt(19, 10), kFullWidthBlank);
}

TEST_F(March, ReachingTheCannonsRowInAStillPassEndsPlayAtThatPassEnd) {
  rig.SetUpWave(16);  // rows 17 to 21
  rig.game.EdgeState = 1;
  rig.Ticks(55);  // first pass
  rig.Ticks(55);  // the moving pass steps down onto row 22
  EXPECT_EQ(rig.game.InvaderTable.Row[1], 22);
  EXPECT_EQ(rig.game.LowestRow, 21);  // the row before each visit's move
  EXPECT_EQ(rig.game.GameState, kPlayOn);
  rig.Ticks(55);  // the still pass visits row 22
  EXPECT_EQ(rig.game.LowestRow, 22);
  EXPECT_EQ(rig.game.GameState, kPlayOn);
  rig.Mark();
  rig.Tick();
  EXPECT_EQ(rig.game.GameState, kCannonDestroyed);
  // The pass end sounded its tone, and no invader was visited in that tick.
  EXPECT_EQ(rig.Ops(), std::vector<std::string>{"Tone 85 0.5"});
  EXPECT_EQ(rig.game.InvaderTable.Column[1], 6);
}

TEST_F(March, APassTakesATickPerLiveInvaderAndOneMoreWhenTheLastIsDown) {
  struct Case {
    std::vector<int> destroyed;
    int ticksPerPass;
  };
  const Case cases[] = {{{}, 55}, {{3}, 54}, {{55}, 55}, {{3, 55}, 54}, {{54, 55}, 54}};
  for (const Case& c : cases) {
    InvadersRig r;
    r.bombs = false;
    r.SetUpWave(3);
    for (int n : c.destroyed) r.Kill(n);
    std::vector<int> toneTicks;
    for (int tick = 1; tick <= 3 * 56; ++tick) {
      r.Mark();
      r.Tick();
      if (!r.Tones().empty()) toneTicks.push_back(tick);
      // A destroyed invader is never recorded again.
      for (int n : c.destroyed) {
        EXPECT_EQ(std::count(r.game.CellMap.begin(), r.game.CellMap.end(), n), 0) << n;
      }
    }
    ASSERT_GE(toneTicks.size(), 2u);
    EXPECT_EQ(toneTicks[0], c.ticksPerPass + 1);
    EXPECT_EQ(toneTicks[1] - toneTicks[0], c.ticksPerPass);
  }
}

TEST_F(March, TheLastTenPointInvaderLeavesATrail) {
  struct Case {
    int survivor;
    bool trail;
  };
  for (const Case c : {Case{1, true}, Case{23, false}, Case{45, false}}) {
    SCOPED_TRACE(c.survivor);
    InvadersRig r;
    r.SetUpWave(3);
    for (int n = 1; n <= 55; ++n) {
      if (n != c.survivor) r.Kill(n);
    }
    auto& t = r.game.InvaderTable;
    const int row = t.Row[c.survivor];
    r.game.CellMap[CellIndex(row, t.Column[c.survivor])] = 0;
    t.Column[c.survivor] = 40;
    r.game.CellMap[CellIndex(row, 40)] = c.survivor;
    int cursor = 1;
    MarchStep(r.console, r.game, cursor, 1);
    EXPECT_EQ(cursor, c.survivor);
    EXPECT_EQ(t.Column[c.survivor], 42);
    if (c.trail) {
      for (int column : {40, 41}) {
        const TextCell& cell = r.console.Cell(row, column);
        EXPECT_EQ(cell.kind, CellKind::Half);
        EXPECT_EQ(cell.byte, '!');
        EXPECT_EQ(cell.colour, r.game.RowColours[row]);
      }
    } else {
      EXPECT_TRUE(r.Erased(row, 40));
    }
    // Marching left along the next row it wipes the row above, two columns ahead.
    r.game.CellMap[CellIndex(row, 42)] = 0;
    t.Row[c.survivor] = row + 1;
    t.Column[c.survivor] = 44;
    r.game.CellMap[CellIndex(row + 1, 44)] = c.survivor;
    r.game.MarchDirection = 1;
    cursor = 1;
    MarchStep(r.console, r.game, cursor, 1);
    EXPECT_TRUE(r.Erased(row, 40));
    EXPECT_EQ(t.Column[c.survivor], 42);
  }
}

}  // namespace
}  // namespace gulborin::testing
