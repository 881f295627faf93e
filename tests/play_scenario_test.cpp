// SPDX-License-Identifier: GPL-2.0-or-later
// A whole first wave played headless by a player who never fires and only keeps the cannon
// out from under the falling bombs: the formation marches all the way down to the cannon's
// row, and the game ends there with the cannon's destruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "play/tick_loop.h"
#include "play/wave_setup.h"
#include "play_fixture.h"

namespace gulborin::play_testing {
namespace {

// Rows a falling bomb in the column still has to fall to reach the cannon's row, or a large
// number when none threatens it there.
int RowsToGo(const Game& g, int column) {
  int best = 99;
  for (int k = 1; k <= 3; ++k) {
    const BombRecord& bomb = g.BombSlot[k];
    if (bomb.State == 1 && bomb.Column == column && bomb.Row <= kCannonRow) {
      best = std::min(best, kCannonRow - bomb.Row);
    }
  }
  return best;
}

// The player's hands: stay, unless a bomb is coming down on the cannon; then head for the
// nearest column no bomb threatens, through columns no bomb is about to reach. (In this
// wave the cannon soon ends up in column 2, where no invader ever stands and so
// no bomb ever falls.)
void Dodge(const Game& g, Keyboard& keys) {
  constexpr int kThreat = 4;
  const int here = g.CannonCol;
  int way = 0;
  if (RowsToGo(g, here) <= kThreat) {
    for (int distance = 2; distance <= 74 && way == 0; distance += 2) {
      for (int side : {-1, 1}) {
        const int there = here + side * distance;
        if (there < 2 || there > 76 || RowsToGo(g, there) <= kThreat) continue;
        bool clear = true;
        for (int c = here + 2 * side; c != there; c += 2 * side) clear &= RowsToGo(g, c) > 1;
        if (clear) {
          way = side;
          break;
        }
      }
    }
  }
  keys.ReleaseAll();
  if (way < 0) keys.Press(HeldKey::Left);
  if (way > 0) keys.Press(HeldKey::Right);
}

// The formation's offset after each moving pass, from the field's geometry alone: the
// formation is 42 columns wide (columns 6 to 47 at the start), the edges are columns 4 and 76.
// It marches right until its right column reaches 76, steps down one row on the next moving
// pass, marches left until its left column reaches 4, steps down, and so on.
struct Offset {
  int dx = 0;
  int dy = 0;
};

std::vector<Offset> ExpectedMovingPasses(int downs) {
  std::vector<Offset> path;
  Offset at;
  int direction = 1;
  for (int down = 0; down <= downs; ++down) {
    if (down > 0) {
      at.dy += 1;
      path.push_back(at);
      if (down == downs) break;
    }
    // Sideways until the leading invader column stands on the edge.
    while (direction > 0 ? 46 + at.dx < 76 : 6 + at.dx > 4) {
      at.dx += 2 * direction;
      path.push_back(at);
    }
    direction = -direction;
  }
  return path;
}

TEST(PlayScenario, TheUntouchedFormationMarchesDownToTheCannonsRow) {
  PlayRig rig;
  Game& g = rig.game;
  g.Speed = 5;
  SetUpWave(rig.console, g);
  const InvaderTableRecord start = g.InvaderTable;
  ASSERT_EQ(start.Row[1], 8);

  // Bottom row from 8 to 22: fourteen steps down.
  const std::vector<Offset> moving = ExpectedMovingPasses(14);
  ASSERT_EQ(moving.size(), 15u + 13 * 17 + 1);

  int passes_checked = 0;  // completed passes, the first (still) one included
  bool checked_this_pass = false;
  bool cannon_ever_hit = false;
  std::vector<std::string> failures;
  rig.on_wait = [&](Console& console, int64_t, bool) {
    if (g.GameState == kCannonDestroyed && g.LowestRow != kCannonRow) cannon_ever_hit = true;
    Dodge(g, console.Keys());
    if (g.MarchCursor != 55) {
      checked_this_pass = false;
      return;
    }
    if (checked_this_pass) return;
    checked_this_pass = true;
    rig.ClearTrace();
    // Pass 0 is the first pass; then moving and still passes alternate.
    const int moving_done = (passes_checked + 1) / 2;
    const Offset expected =
        moving_done == 0 ? Offset{} : moving[std::min<size_t>(moving_done, moving.size()) - 1];
    ++passes_checked;
    for (int n = 1; n <= 55; ++n) {
      const int row = start.Row[n] + expected.dy;
      const int column = start.Column[n] + expected.dx;
      if (g.InvaderTable.Row[n] != row || g.InvaderTable.Column[n] != column ||
          g.CellMap[CellIndex(row, column)] != n) {
        failures.push_back("pass " + std::to_string(passes_checked) + " invader " +
                           std::to_string(n) + " at " + std::to_string(g.InvaderTable.Row[n]) +
                           "," + std::to_string(g.InvaderTable.Column[n]) + ", expected " +
                           std::to_string(row) + "," + std::to_string(column));
        return;
      }
      // What the screen shows there: the invader's frame for its column, in its row's colour.
      const TextCell& cell = console.Cell(row, column);
      const std::string& frame = g.InvaderGlyphs[start.GlyphBase[n] + (column / 2) % 2];
      const uint16_t jis =
          SjisToJis(static_cast<uint8_t>(frame[0]), static_cast<uint8_t>(frame[1]));
      if (cell.kind != CellKind::Left || cell.jis != jis || cell.colour != g.RowColours[row]) {
        failures.push_back("pass " + std::to_string(passes_checked) + " invader " +
                           std::to_string(n) + " not shown at " + std::to_string(row) + "," +
                           std::to_string(column));
        return;
      }
    }
  };

  EXPECT_EQ(TickLoop(rig.console, g), Sequence::GameOverSequence);
  rig.on_wait = nullptr;

  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_FALSE(cannon_ever_hit);
  EXPECT_EQ(g.GameState, kCannonDestroyed);
  EXPECT_EQ(g.KillCount, 0);
  EXPECT_EQ(g.ShotCounter, 0);
  // The game ends at the end of the still pass that follows the fourteenth step down: the
  // first pass, 237 moving passes and 237 still ones.
  EXPECT_EQ(passes_checked, 1 + 2 * static_cast<int>(moving.size()));
  EXPECT_EQ(g.LowestRow, 22);
  for (int n = 1; n <= 11; ++n) EXPECT_EQ(g.InvaderTable.Row[n], 22);
  // The destruction ran at the cannon's cell, between the invaders on its row, and the
  // backdrop is black again.
  const std::vector<std::string> ops = rig.Ops();
  const std::string at_cannon = "Locate 22 " + std::to_string(g.CannonCol);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), at_cannon), 201);
  EXPECT_EQ(rig.Ops("Random").size(), 200u);
  EXPECT_EQ(rig.Ops("SetBackdrop"), (std::vector<std::string>{"SetBackdrop 4", "SetBackdrop 0"}));
  EXPECT_EQ(ops.back(), "Pause 1");
  EXPECT_EQ(GlyphAt(rig.console, 22, g.CannonCol), kFullWidthBlank);
  EXPECT_EQ(rig.console.Backdrop(), 0);
}

}  // namespace
}  // namespace gulborin::play_testing
