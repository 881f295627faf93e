// SPDX-License-Identifier: GPL-2.0-or-later
// The mystery ship: its launch rule, its flights, the hit and the sequence that shows its
// value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "invaders_fixture.h"

namespace gulborin::testing {
namespace {

// One ShipTick with the hum index advanced after it, as the tick loop does.
void ShipOnlyTick(InvadersRig& rig) {
  ShipTick(rig.console, rig.game);
  rig.game.ShipToneIndex = rig.game.ShipToneIndex % 3 + 1;
}

// Readies a launch for the next ShipTick.
void ReadyLaunch(InvadersRig& rig, int shipSide) {
  rig.game.SpawnClock = 1001;
  rig.game.ShipPhase = 0;
  rig.game.ShipSide = shipSide;
  rig.game.MysteryShip.State = 0;
  rig.game.ShipToneIndex = 1;
}

// The columns at which the ship's two glyphs were written since the last Mark.
std::vector<int> ShipDrawnAt(const InvadersRig& rig) {
  std::vector<int> columns;
  const auto ops = rig.Ops();
  for (size_t i = 1; i < ops.size(); ++i) {
    if (ops[i] == "PrintText \"{763A}{763B}\" 0" && ops[i - 1].rfind("Locate 3 ", 0) == 0) {
      columns.push_back(std::stoi(ops[i - 1].substr(9)));
    }
  }
  return columns;
}

std::string RowText(const InvadersRig& rig, int row, int column, int width) {
  std::string text;
  for (int c = column; c < column + width; ++c) {
    const TextCell& cell = rig.console.Cell(row, c);
    text += cell.kind == CellKind::Half ? static_cast<char>(cell.byte) : '?';
  }
  return text;
}

TEST(MysteryShip, NoneInTheFirstThousandTicksThenTheFirstComesFromTheRight) {
  InvadersRig rig;
  rig.bombs = false;
  rig.SetUpWave(3);
  for (int tick = 1; tick <= 1001; ++tick) {
    rig.Tick();
    ASSERT_EQ(rig.game.MysteryShip.State, 0) << tick;
  }
  // ShipPhase ran 0..6 from the start, so it is 0 again at the 1002nd tick.
  rig.Mark();
  rig.Tick();
  EXPECT_EQ(rig.game.MysteryShip.State, 2);
  EXPECT_EQ(rig.game.MysteryShip.Column, 74);
  EXPECT_EQ(rig.game.SpawnClock, 200);
  EXPECT_EQ(rig.JisAt(3, 74), 0x763A);
  EXPECT_EQ(rig.JisAt(3, 76), 0x763B);
  EXPECT_EQ(rig.console.Cell(3, 74).colour, 7);
  EXPECT_EQ(rig.Tones().front(), 1200);
}

TEST(MysteryShip, TheLaunchRule) {
  struct Case {
    const char* what;
    int spawnClock, shipPhase, killCount, stateBefore;
    int stateAfter;
  };
  const Case cases[] = {
      {"all conditions met", 1001, 0, 0, 0, 2},
      {"47 down still launches", 1001, 0, 47, 0, 2},
      {"48 down launches no more", 1001, 0, 48, 0, 0},
      {"a flying ship completes its flight", 1001, 0, 48, 2, 2},
      {"the clock must pass 1000", 1000, 0, 0, 0, 0},
      {"only when the phase is 0", 1001, 3, 0, 0, 0},
      {"not while the value shows", 1001, 0, 0, 20, 21},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InvadersRig rig;
    rig.game.SpawnClock = c.spawnClock - 1;  // ShipTick counts first
    rig.game.ShipPhase = c.shipPhase;
    rig.game.KillCount = c.killCount;
    rig.game.MysteryShip = {c.stateBefore, 40};
    ShipOnlyTick(rig);
    EXPECT_EQ(rig.game.MysteryShip.State, c.stateAfter);
  }
}

TEST(MysteryShip, FlightsAlternateSidesAndHumUntilTheTickTheShipVanishes) {
  struct Case {
    int shipSideBefore, state;
    std::vector<int> drawn;
  };
  Case fromRight{0, 2, {}}, fromLeft{1, 1, {}};
  for (int c = 74; c >= 2; c -= 2) fromRight.drawn.push_back(c);
  for (int c = 4; c <= 76; c += 2) fromLeft.drawn.push_back(c);
  for (const Case& c : {fromRight, fromLeft}) {
    SCOPED_TRACE(c.state);
    InvadersRig rig;
    ReadyLaunch(rig, c.shipSideBefore);
    rig.Mark();
    int ticks = 0;
    do {
      ShipOnlyTick(rig);
      ++ticks;
      if (ticks == 1) {
        EXPECT_EQ(rig.game.MysteryShip.State, c.state);
      }
    } while (rig.game.MysteryShip.State != 0 && ticks < 1000);
    // It moves in the tick of its launch and then every seventh tick.
    EXPECT_EQ(ticks, 7 * static_cast<int>(c.drawn.size()) + 1);
    const std::vector<int> drawn = ShipDrawnAt(rig);
    std::vector<int> distinct;
    for (int column : drawn) {
      if (distinct.empty() || distinct.back() != column) distinct.push_back(column);
    }
    EXPECT_EQ(distinct, c.drawn);
    EXPECT_TRUE(rig.Erased(3, c.drawn.back()));
    EXPECT_TRUE(rig.Erased(3, c.drawn.back() + 2));
    // One hum in each tick of the flight, the tick it vanishes included.
    const std::vector<int> tones = rig.Tones();
    EXPECT_EQ(static_cast<int>(tones.size()), ticks);
    for (int hz : tones) EXPECT_TRUE(hz == 600 || hz == 1200) << hz;
    rig.Mark();
    for (int i = 0; i < 20; ++i) ShipOnlyTick(rig);
    EXPECT_TRUE(rig.Tones().empty());
  }
}

TEST(MysteryShip, TheShotHitsItOnRowThreeInEitherGlyphColumn) {
  struct Case {
    const char* what;
    int shotState, shotRow, shotColumn;
    bool hit;
  };
  const Case cases[] = {
      {"left glyph", kShotFlying, 3, 40, true},
      {"right glyph", kShotFlying, 3, 42, true},
      {"just left of it", kShotFlying, 3, 38, false},
      {"just right of it", kShotFlying, 3, 44, false},
      {"the row below", kShotFlying, 4, 40, false},
      {"a bursting shot", kShotStruck, 3, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InvadersRig rig;
    rig.game.MysteryShip = {2, 40};
    rig.game.PlayerShot = {c.shotState, c.shotColumn, c.shotRow};
    ShipStep(rig.console, rig.game, rig.game.MysteryShip.State, 3);
    EXPECT_EQ(rig.game.MysteryShip.State, c.hit ? 4 : 2);
    EXPECT_EQ(rig.game.PlayerShot.State, c.hit ? kShotStruck : c.shotState);
    EXPECT_EQ(rig.JisAt(3, 40), c.hit ? 0x7630 : 0x763A);
    EXPECT_EQ(rig.JisAt(3, 42), c.hit ? 0x7630 : 0x763B);
  }
}

TEST(MysteryShip, AHitShowsItsBurstThenItsValueWithScoreTones) {
  struct Case {
    int shotCounterAtHit, shotCounterLater, value;
  };
  // The value is looked up when it is shown: a shot fired in the meantime counts.
  const Case cases[] = {{1, 1, 50},    {14, 14, 200}, {23, 23, 300},
                        {38, 38, 300}, {3, 3, 150},   {1, 14, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.shotCounterAtHit << " " << c.shotCounterLater);
    InvadersRig rig;
    FillConstantTables(rig.game);
    rig.game.Score = 1000;
    rig.game.ShotCounter = c.shotCounterAtHit;
    ReadyLaunch(rig, 0);
    rig.game.PlayerShot = {kShotFlying, 76, 3};  // in the ship's right glyph as it appears at 74
    std::vector<std::vector<int>> tonesByTick;
    for (int tick = 0; tick <= 68; ++tick) {
      if (tick == 5) rig.game.ShotCounter = c.shotCounterLater;
      rig.Mark();
      ShipOnlyTick(rig);
      tonesByTick.push_back(rig.Tones());
      const int state = rig.game.MysteryShip.State;
      SCOPED_TRACE(tick);
      switch (tick) {
        case 0:
          EXPECT_EQ(rig.game.PlayerShot.State, kShotStruck);
          [[fallthrough]];
        case 1:
          EXPECT_EQ(rig.JisAt(3, 74), 0x7630);
          EXPECT_EQ(rig.JisAt(3, 76), 0x7630);
          break;
        case 2:
        case 3:
          EXPECT_EQ(rig.JisAt(3, 74), 0x7631);
          EXPECT_EQ(rig.JisAt(3, 76), 0x7631);
          break;
        case 4:
        case 5:
          EXPECT_EQ(rig.JisAt(3, 74), 0x7632);
          EXPECT_EQ(rig.JisAt(3, 76), 0x7632);
          break;
        case 6:
        case 7:
          EXPECT_TRUE(rig.Erased(3, 74));
          EXPECT_TRUE(rig.Erased(3, 76));
          EXPECT_EQ(rig.game.Score, 1000);
          break;
        case 8: {
          const std::string shown = " " + std::to_string(c.value) + " ";
          EXPECT_EQ(RowText(rig, 3, 74, static_cast<int>(shown.size())), shown);
          EXPECT_EQ(rig.console.Cell(3, 75).colour, 7);
          EXPECT_EQ(rig.game.Score, 1000 + c.value);
          break;
        }
        case 67:
          EXPECT_EQ(state, 0);
          // Four half-width blanks; a value's trailing blank is already blank.
          EXPECT_EQ(RowText(rig, 3, 74, 4), "    ");
          EXPECT_TRUE(rig.Erased(3, 78));
          break;
        default:
          break;
      }
      if (tick < 67) {
        EXPECT_EQ(state, tick + 4);
      }
    }
    EXPECT_EQ(rig.game.Score, 1000 + c.value);
    // No hum during the sequence; 58 score tones from the 9th to the 66th tick after the
    // hit; and in the tick the value is erased the state is 0 again, so the original's
    // hum test lets one hum through.
    const int scoreTones[] = {4500, 3500, 2500, 1500};
    for (int tick = 0; tick <= 68; ++tick) {
      SCOPED_TRACE(tick);
      if (tick >= 9 && tick <= 66) {
        EXPECT_EQ(tonesByTick[tick], std::vector<int>{scoreTones[(tick - 9) % 4]});
      } else if (tick == 67) {
        ASSERT_EQ(tonesByTick[tick].size(), 1u);
        EXPECT_TRUE(tonesByTick[tick][0] == 600 || tonesByTick[tick][0] == 1200);
      } else {
        EXPECT_TRUE(tonesByTick[tick].empty());
      }
    }
  }
}

}  // namespace
}  // namespace gulborin::testing
