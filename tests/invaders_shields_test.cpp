// SPDX-License-Identifier: GPL-2.0-or-later
// The four shields: their pieces as drawn, and their wear under bombs.
#include <gtest/gtest.h>

#include "invaders_fixture.h"

namespace gulborin::testing {
namespace {

TEST(DrawShield, FourShieldsSetTheirTwentyFourPiecesAndNothingElse) {
  InvadersRig rig;
  rig.game.ShieldMap.fill(0);
  for (int i = 0; i < 4; ++i) DrawShield(rig.console, rig.game, 18 * i + 10, 19);
  struct Piece {
    int offset, row, state;
    uint16_t jis;
  };
  const Piece pieces[] = {{0, 19, 4, 0x7624}, {2, 19, 3, 0x7623}, {4, 19, 5, 0x7625},
                          {0, 20, 3, 0x7623}, {2, 20, 6, 0x7626}, {4, 20, 3, 0x7623}};
  for (int column : {10, 28, 46, 64}) {
    for (const Piece& p : pieces) {
      SCOPED_TRACE(::testing::Message() << "row " << p.row << " column " << column + p.offset);
      EXPECT_EQ(rig.game.ShieldMap[CellIndex(p.row, column + p.offset)], p.state);
      EXPECT_EQ(rig.JisAt(p.row, column + p.offset), p.jis);
      EXPECT_EQ(rig.console.Cell(p.row, column + p.offset).colour, 4);
    }
  }
  int pieceCount = 0;
  for (int entry : rig.game.ShieldMap) pieceCount += entry != 0 ? 1 : 0;
  EXPECT_EQ(pieceCount, 24);
}

// One DamageShield call on the piece at (row, 12) of a shield at column 10, with the piece
// and the one below it in given states beforehand.
struct DamageCase {
  const char* what;
  int hitKind, row, pieceBefore, belowBefore;
  int pieceAfter;
  uint16_t pieceJis;  // 0: the cell is blanked
  int belowAfter;
  uint16_t belowJis;  // 0: nothing written there
};

TEST(DamageShield, FollowsTheStateReadAtTheStrike) {
  const DamageCase cases[] = {
      {"whole block bitten", 3, 19, 3, 6, 13, 0x7643, 6, 0},
      {"left corner bitten", 4, 19, 4, 3, 14, 0x7644, 3, 0},
      {"right corner bitten", 5, 19, 5, 3, 15, 0x7645, 3, 0},
      {"bitten block removed, arch below damaged", 13, 19, 13, 6, 0, 0, 20, 0x7647},
      {"bitten corner removed, block below damaged", 14, 19, 14, 3, 0, 0, 20, 0x7646},
      {"damaged piece below left alone", 15, 19, 15, 20, 0, 0, 20, 0},
      {"struck arch goes at one blow", 6, 20, 6, 0, 0, 0, 0, 0},
      {"state-20 piece with nothing below", 20, 20, 20, 0, 0, 0, 0, 0},
      // The shot removed the piece during the bomb's explosion: it comes back bitten.
      {"piece removed meanwhile comes back", 3, 19, 0, 6, 13, 0x7643, 6, 0},
      {"bitten piece removed meanwhile still damages below", 13, 19, 0, 6, 0, 0, 20, 0x7647},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    InvadersRig rig;
    DrawShield(rig.console, rig.game, 10, 19);
    rig.game.ShieldMap[CellIndex(c.row, 12)] = c.pieceBefore;
    rig.game.ShieldMap[CellIndex(c.row + 1, 12)] = c.belowBefore;
    rig.Mark();
    DamageShield(rig.console, rig.game, c.hitKind, c.row, 12);
    EXPECT_EQ(rig.game.ShieldMap[CellIndex(c.row, 12)], c.pieceAfter);
    EXPECT_EQ(rig.game.ShieldMap[CellIndex(c.row + 1, 12)], c.belowAfter);
    if (c.pieceJis != 0) {
      EXPECT_EQ(rig.JisAt(c.row, 12), c.pieceJis);
      EXPECT_EQ(rig.console.Cell(c.row, 12).colour, 4);
    } else {
      EXPECT_TRUE(rig.Erased(c.row, 12));
    }
    if (c.belowJis != 0) {
      EXPECT_EQ(rig.JisAt(c.row + 1, 12), c.belowJis);
      EXPECT_EQ(rig.console.Cell(c.row + 1, 12).colour, 4);
    }
    // Only the struck cell and the one below are touched.
    EXPECT_EQ(rig.game.ShieldMap[CellIndex(19, 10)], 4);
    EXPECT_EQ(rig.game.ShieldMap[CellIndex(20, 14)], 3);
    if (c.belowJis == 0 && c.row == 20) {
      EXPECT_EQ(rig.console.Cell(21, 12).kind, CellKind::Blank);
    }
  }
}

// Drops a bomb straight down the column from row 18 and steps it, with the bomb phase
// running as in play, until its slot is free again or it bursts on the bottom row.
void DropBomb(InvadersRig& rig, int column) {
  auto& bomb = rig.game.BombSlot[1];
  bomb = {column, 18, 1, 0};
  int phase = 0;
  for (int i = 0; i < 200 && bomb.State != 0 && !(bomb.Row == 24 && bomb.State >= 2); ++i) {
    phase = phase % 4 + 1;
    BombStep(rig.console, rig.game, 1, phase);
  }
}

TEST(ShieldWear, EachColumnGoesInThreeBombsAndTheFourthFallsThrough) {
  struct Stage {
    int upper, lower;
    uint16_t upperJis, lowerJis;  // 0: blank
  };
  struct Column {
    const char* what;
    int column;
    Stage after[3];
  };
  const Column columns[] = {
      {"left", 10, {{14, 3, 0x7644, 0x7623}, {0, 20, 0, 0x7646}, {0, 0, 0, 0}}},
      {"middle", 12, {{13, 6, 0x7643, 0x7626}, {0, 20, 0, 0x7647}, {0, 0, 0, 0}}},
      {"right", 14, {{15, 3, 0x7645, 0x7623}, {0, 20, 0, 0x7646}, {0, 0, 0, 0}}},
  };
  for (const Column& c : columns) {
    SCOPED_TRACE(c.what);
    InvadersRig rig;
    DrawShield(rig.console, rig.game, 10, 19);
    for (int b = 0; b < 3; ++b) {
      SCOPED_TRACE(::testing::Message() << "bomb " << b + 1);
      DropBomb(rig, c.column);
      const Stage& s = c.after[b];
      EXPECT_EQ(rig.game.BombSlot[1].State, 0);
      EXPECT_EQ(rig.game.ShieldMap[CellIndex(19, c.column)], s.upper);
      EXPECT_EQ(rig.game.ShieldMap[CellIndex(20, c.column)], s.lower);
      if (s.upperJis != 0) {
        EXPECT_EQ(rig.JisAt(19, c.column), s.upperJis);
      } else {
        EXPECT_TRUE(rig.Erased(19, c.column));
      }
      if (s.lowerJis != 0) {
        EXPECT_EQ(rig.JisAt(20, c.column), s.lowerJis);
      } else {
        EXPECT_TRUE(rig.Erased(20, c.column));
      }
    }
    DropBomb(rig, c.column);
    EXPECT_EQ(rig.game.BombSlot[1].Row, 24);
    EXPECT_GE(rig.game.BombSlot[1].State, 2);
    EXPECT_EQ(rig.game.BombSlot[1].HitKind, 0);
    // The neighbouring columns of the shield are untouched.
    for (int other : {10, 12, 14}) {
      if (other == c.column) continue;
      EXPECT_NE(rig.game.ShieldMap[CellIndex(19, other)], 0);
      EXPECT_NE(rig.game.ShieldMap[CellIndex(20, other)], 0);
    }
  }
}

TEST(ShieldWear, ALowerPieceStruckDirectlyWearsAsAWholePiece) {
  struct Stage {
    int state;
    uint16_t jis;  // 0: blank
  };
  struct Case {
    int column;
    std::vector<Stage> after;  // the lower piece after each bomb
  };
  const Case cases[] = {{10, {{13, 0x7643}, {0, 0}}}, {12, {{0, 0}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    InvadersRig rig;
    DrawShield(rig.console, rig.game, 10, 19);
    rig.game.ShieldMap[CellIndex(19, c.column)] = 0;  // removed by the player's shot
    for (const Stage& s : c.after) {
      DropBomb(rig, c.column);
      EXPECT_EQ(rig.game.ShieldMap[CellIndex(20, c.column)], s.state);
      if (s.jis != 0) {
        EXPECT_EQ(rig.JisAt(20, c.column), s.jis);
      } else {
        EXPECT_TRUE(rig.Erased(20, c.column));
      }
    }
  }
}

}  // namespace
}  // namespace gulborin::testing
