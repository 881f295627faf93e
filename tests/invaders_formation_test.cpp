// SPDX-License-Identifier: GPL-2.0-or-later
// Placement of the formation and the cell maps it leaves.
#include <gtest/gtest.h>

#include "invaders_fixture.h"

namespace gulborin::testing {
namespace {

// Every live invader is recorded at its cell, and nothing else is in CellMap.
void ExpectCellMapInvariant(const Game& game) {
  const auto& t = game.InvaderTable;
  int live = 0;
  for (int n = 1; n <= 55; ++n) {
    if (t.Points[n] == 0) continue;
    ++live;
    EXPECT_EQ(game.CellMap[CellIndex(t.Row[n], t.Column[n])], n) << "invader " << n;
  }
  int recorded = 0;
  for (int entry : game.CellMap) recorded += entry != 0 ? 1 : 0;
  EXPECT_EQ(recorded, live);
}

TEST(PlaceFormation, PutsEachInvaderAtItsCellWithItsKind) {
  Game game;
  PlaceFormation(game, 2, 3);
  struct Case {
    int n, row, column, points, glyphBase;
  };
  const Case cases[] = {
      {1, 8, 6, 10, 0},   {11, 8, 46, 10, 0}, {12, 7, 6, 10, 0},  {22, 7, 46, 10, 0},
      {23, 6, 6, 20, 2},  {34, 5, 6, 20, 2},  {44, 5, 46, 20, 2}, {45, 4, 6, 30, 4},
      {50, 4, 26, 30, 4}, {55, 4, 46, 30, 4},
  };
  const auto& t = game.InvaderTable;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(t.Row[c.n], c.row);
    EXPECT_EQ(t.Column[c.n], c.column);
    EXPECT_EQ(t.Points[c.n], c.points);
    EXPECT_EQ(t.GlyphBase[c.n], c.glyphBase);
  }
  EXPECT_EQ(game.CellMap[646], 1);
  EXPECT_EQ(game.CellMap[326], 45);
  EXPECT_EQ(game.CellMap[366], 55);
  EXPECT_EQ(game.CellMap[686], 11);
  ExpectCellMapInvariant(game);
}

TEST(PlaceFormation, ClearsWhatAnEarlierWaveLeftInCellMap) {
  Game game;
  PlaceFormation(game, 2, 3);
  // Invaders of the earlier wave that were still alive, lower down, and some stray entry.
  game.CellMap[CellIndex(21, 40)] = 7;
  game.CellMap[CellIndex(18, 76)] = 55;
  game.CellMap[3000] = 3;
  PlaceFormation(game, 2, 14);
  EXPECT_EQ(game.CellMap[CellIndex(21, 40)], 0);
  EXPECT_EQ(game.CellMap[CellIndex(18, 76)], 0);
  EXPECT_EQ(game.CellMap[3000], 0);
  EXPECT_EQ(game.CellMap[646], 0);  // the first wave's invader 1
  EXPECT_EQ(game.InvaderTable.Row[1], 19);
  EXPECT_EQ(game.InvaderTable.Row[55], 15);
  ExpectCellMapInvariant(game);
}

TEST(PlaceFormation, BringsDestroyedInvadersBackForTheNewWave) {
  Game game;
  PlaceFormation(game, 2, 3);
  game.InvaderTable.Points[23] = 0;
  game.InvaderTable.Column[23] = 70;
  PlaceFormation(game, 2, 5);
  EXPECT_EQ(game.InvaderTable.Points[23], 20);
  EXPECT_EQ(game.InvaderTable.Column[23], 6);
  EXPECT_EQ(game.InvaderTable.Row[23], 8);
  ExpectCellMapInvariant(game);
}

}  // namespace
}  // namespace gulborin::testing
