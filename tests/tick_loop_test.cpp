// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/tick_loop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "play/wave_setup.h"
#include "play_fixture.h"
#include "shell/saved_files.h"
#include "shell/start_up.h"
#include "temp_dir.h"

namespace gulborin::play_testing {
namespace {

// True when `part` stands in `whole` as one unbroken run.
bool ContainsRun(const std::vector<std::string>& whole, const std::vector<std::string>& part) {
  // std::search finds an empty `part` at the start, so the result is then true unless `whole` is
  // empty too.
  return std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

// Compares the text cells alone, stopping at the first difference; a change in the graphics plane
// goes unnoticed here. Rows and columns count from 1, hence the inclusive bounds.
bool SameScreen(const Console& a, const Console& b) {
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const TextCell& x = a.Cell(row, column);
      const TextCell& y = b.Cell(row, column);
      if (x.kind != y.kind || x.byte != y.byte || x.jis != y.jis || x.colour != y.colour) {
        return false;
      }
    }
  }
  return true;
}

// --- The speed keys. ---

TEST(SpeedKeys, FasterAtSpeedOneDoesNothingAtAll) {
  // Two rigs get the same set-up and one tick each. The key typed into one of them is the sole
  // difference, so whatever differs afterwards comes from that key.
  PlayRig pressed;
  PlayRig untouched;
  for (PlayRig* rig : {&pressed, &untouched}) {
    rig->game.Speed = 1;
    SetUpWave(rig->console, rig->game);
  }
  pressed.console.Keys().Type('+');
  Tick(pressed.console, pressed.game);
  Tick(untouched.console, untouched.game);

  EXPECT_EQ(pressed.game.Speed, 1);
  // Equal clocks show that no pause was taken: a speed change that goes through holds the game for
  // up to a second.
  EXPECT_EQ(pressed.console.Now(), untouched.console.Now());
  EXPECT_EQ(pressed.Hz(), untouched.Hz());
  EXPECT_TRUE(SameScreen(pressed.console, untouched.console));
  EXPECT_TRUE(pressed.Ops("Pause").empty());
}

// A lower number is a faster game, so "+" takes 5 to 4. The keys in `typed` all wait before a
// single tick, and `new_speed` is one step from `speed` however many there are.
struct SpeedCase {
  int32_t speed;
  const char* typed;
  int32_t new_speed;
  const char* message;
};

TEST(SpeedKeys, ShowTheNewSpeedSoundAndPauseThenWipeTheMessage) {
  const std::vector<SpeedCase> cases = {
      {1, "-", 2, "スピードダウン("},
      {5, "+", 4, "スピードアップ("},
      {5, ";", 4, "スピードアップ("},
      {5, "+-", 6, "スピードダウン("},  // the key read last decides
      {5, "-+", 4, "スピードアップ("},
      {5, "-;", 4, "スピードアップ("},
  };
  for (const SpeedCase& c : cases) {
    SCOPED_TRACE(c.typed);
    PlayRig rig;
    rig.game.Speed = c.speed;
    SetUpWave(rig.console, rig.game);
    // Speed is also the number of keys a tick may read, so at speed 5 both keys of "+-" are taken
    // in the same tick.
    for (const char* p = c.typed; *p; ++p) rig.console.Keys().Type(static_cast<uint8_t>(*p));
    std::string shown;
    // The message is wiped before Tick returns, so it has to be read from the screen during the
    // wait. The speed pause is the wait that a key may end, which `until_key` picks out.
    rig.on_wait = [&](Console& console, int64_t, bool until_key) {
      if (until_key) shown = RowText(console, 12, 30, 49);
    };
    rig.ClearTrace();
    EXPECT_FALSE(Tick(rig.console, rig.game));

    EXPECT_EQ(rig.game.Speed, c.new_speed);
    // PrintNumber's sign position and trailing blank stand around the number.
    EXPECT_EQ(shown, std::string(c.message) + " " + std::to_string(c.new_speed) + " ) ");
    // The run fixes the order as well as the content: message, tone, pause, and the wipe last.
    // Seven full-width characters and "(" take 15 columns, the number with its blanks 3, and ") "
    // 2, which makes the 20 spaces of the wipe.
    const std::vector<std::string> ops = rig.Ops();
    EXPECT_TRUE(ContainsRun(ops, {
                                     "SetColour 7",
                                     "Locate 12 30",
                                     "PrintText \"" + std::string(c.message) + "\" 0",
                                     "PrintNumber " + std::to_string(c.new_speed) + " 0",
                                     "PrintText \") \" 0",
                                     "Tone 1000 2",
                                     "Pause 1",
                                     "Locate 12 30",
                                     "PrintText \"" + std::string(20, ' ') + "\" 0",
                                 }));
    // The same trace is read again with its times. The operation after the pause is the Locate of
    // the wipe, so the gap between the two is the length of the pause: a full second when no key
    // arrives.
    const std::vector<testing::TracedOp> timed = testing::ReadTrace(rig.trace.str());
    const auto pause = std::find_if(timed.begin(), timed.end(),
                                    [](const testing::TracedOp& t) { return t.op == "Pause 1"; });
    ASSERT_NE(pause, timed.end());
    EXPECT_EQ((pause + 1)->at_us - pause->at_us, 1'000'000);
    ASSERT_FALSE(rig.tones.empty());
    EXPECT_EQ(rig.tones.front().hz, 1000);
    EXPECT_EQ(rig.tones.front().length_us, ToneLength(2.0));
    EXPECT_EQ(RowText(rig.console, 12, 30, 49), std::string(20, ' '));
    // Column 49 is the last one wiped. Blanks carry a colour too, and this one has the 7 set for
    // the message.
    EXPECT_EQ(rig.console.Cell(12, 49).colour, 7);
  }
}

TEST(SpeedKeys, AKeyCutsThePauseShortAndIsReadByTheNextTick) {
  PlayRig rig;
  rig.game.Speed = 5;
  SetUpWave(rig.console, rig.game);
  rig.console.Keys().Type('-');
  // This key arrives 300,000 microseconds into the one-second pause that '-' brings about.
  rig.TypeAt(300'000, '+');
  Tick(rig.console, rig.game);
  EXPECT_EQ(rig.game.Speed, 6);
  // The clock stops exactly at the key's arrival, so the rest of the second is dropped, yet the
  // message is still wiped.
  EXPECT_EQ(rig.console.Now(), 300'000);
  EXPECT_EQ(RowText(rig.console, 12, 30, 49), std::string(20, ' '));

  // The pause ended on the '+' without taking it from the queue. This tick reads it and brings the
  // speed from 6 back to 5.
  Tick(rig.console, rig.game);
  EXPECT_EQ(rig.game.Speed, 5);
}

TEST(SpeedKeys, ASlowerRequestAtTheTopOfTheRangeIsDropped) {
  PlayRig rig;
  rig.game.Speed = std::numeric_limits<int32_t>::max();
  // The request is placed directly, without a key or a tick. A positive delta asks for a slower
  // game, and one more than the largest int32_t would overflow, so the speed stays and neither
  // tone nor message follows.
  rig.game.SpeedDelta = 1;
  SpeedChange(rig.console, rig.game);
  EXPECT_EQ(rig.game.Speed, std::numeric_limits<int32_t>::max());
  EXPECT_TRUE(rig.tones.empty());
  EXPECT_TRUE(rig.Ops("Print").empty());
}

TEST(Polling, ASpeedOfZeroOrBelowPollsNothing) {
  for (int32_t speed : {0, -3}) {
    SCOPED_TRACE(speed);
    PlayRig rig(/*trace_all=*/true);
    rig.game.Speed = speed;
    SetUpWave(rig.console, rig.game);
    // A typed key and a held key are both waiting, so either kind of polling would have something
    // to find.
    rig.console.Keys().Type(kKeyEsc);
    rig.console.Keys().Press(HeldKey::Left);
    for (int tick = 0; tick < 60; ++tick) ASSERT_FALSE(Tick(rig.console, rig.game));
    EXPECT_TRUE(rig.Ops("ReadKey").empty());
    EXPECT_TRUE(rig.Ops("KeyGroupState").empty());
    EXPECT_TRUE(rig.console.Keys().HasKey());  // the ESC is never taken
    EXPECT_EQ(rig.game.GameState, kPlayOn);
    EXPECT_EQ(rig.game.CannonPos, 16);
    EXPECT_EQ(rig.game.MarchStarted, 1);  // the march goes on all the same
  }
}

TEST(Polling, EachExclamationMarkEndsTheTicksPollingAtOnce) {
  PlayRig rig(/*trace_all=*/true);
  rig.game.Speed = 5;
  SetUpWave(rig.console, rig.game);
  // At speed 5 the first tick reads "!" and stops, the second reads "a" and "!", and the third
  // finds the queue empty and makes all five reads. Clearing the trace in between keeps the counts
  // apart.
  rig.console.Keys().Type('!');
  rig.console.Keys().Type('a');
  rig.console.Keys().Type('!');
  rig.ClearTrace();
  Tick(rig.console, rig.game);
  EXPECT_EQ(rig.Ops("ReadKey").size(), 1u);
  rig.ClearTrace();
  Tick(rig.console, rig.game);
  EXPECT_EQ(rig.Ops("ReadKey"), (std::vector<std::string>{"ReadKey -> \"a\"", "ReadKey -> \"!\""}));
  rig.ClearTrace();
  Tick(rig.console, rig.game);
  EXPECT_EQ(rig.Ops("ReadKey").size(), 5u);
}

// --- RETURN and the quit keys. ---

TEST(ReturnKey, EndsTheProgramWithABeepAClearScreenThePatternsBackAndSpeedSaved) {
  const gulborin::testing::TempDir temp("return");
  const std::filesystem::path& drive = temp.path();
  const auto pattern = HeadlessUserGlyph;  // what the machine held before the game
  {
    // The rig lives in an inner block and is gone before the saved file is read, while the
    // temporary directory outlasts both.
    PlayRig rig(false, drive);
    StartUp(rig.console, rig.game);
    // Without this the check of the restored patterns below could pass even if they had never been
    // replaced.
    ASSERT_NE(*rig.console.UserGlyph(0x7621), pattern(0x7621));  // the game's patterns are in
    rig.game.Speed = 7;
    rig.game.WaveRow = 1;
    SetUpWave(rig.console, rig.game);
    for (int tick = 0; tick < 3; ++tick) Tick(rig.console, rig.game);
    rig.console.Keys().Type(kKeyReturn);
    rig.console.Keys().Type('-');  // never read: RETURN ends the polling
    rig.ClearTrace();
    rig.tones.clear();
    // RETURN leaves the tick by an exception, so there is no return value to look at and the
    // actors later in the tick are not reached.
    EXPECT_THROW(Tick(rig.console, rig.game), ProgramEnd);

    EXPECT_EQ(rig.Hz(), std::vector<int>{kBeepHz});
    const std::vector<std::string> ops = rig.Ops();
    EXPECT_TRUE(ContainsRun(ops, {"ReadKey -> \"\\x0D\"", "Beep", "ClearScreen"}));
    EXPECT_EQ(ops.back(), "EndProgram");
    EXPECT_TRUE(rig.Ops("Locate").empty());  // no actor ran
    for (int row = 1; row <= kRows; ++row)
      EXPECT_EQ(RowText(rig.console, row), std::string(80, ' '));
    // Both ends are included, which makes 48 codes.
    for (uint16_t jis = 0x7621; jis <= 0x7650; ++jis) {
      EXPECT_EQ(*rig.console.UserGlyph(jis), pattern(jis)) << std::hex << jis;
    }
  }
  std::ifstream in(drive / "INV.SPD", std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::array<uint8_t, 10> field = NumberToField(7);
  EXPECT_EQ(saved, std::string(field.begin(), field.end()));
}

struct QuitCase {
  uint8_t key;
  int ticks_before;
};

TEST(QuitKeys, EscOrCtrlCQuitAfterABeepAndAPauseAlsoDuringTheFirstPass) {
  const std::vector<QuitCase> cases = {
      {kKeyEsc, 0}, {kKeyEsc, 10}, {kKeyCtrlC, 10}, {kKeyEsc, 130}, {kKeyCtrlC, 130}};
  for (const QuitCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << int{c.key} << " after " << c.ticks_before);
    PlayRig rig;
    SetUpWave(rig.console, rig.game);
    for (int tick = 0; tick < c.ticks_before; ++tick) ASSERT_FALSE(Tick(rig.console, rig.game));
    // A full copy taken before the key is typed, against which the counters are compared after the
    // quitting tick.
    const Game before = rig.game;
    rig.console.Keys().Type(c.key);
    rig.ClearTrace();
    EXPECT_EQ(TickLoop(rig.console, rig.game), Sequence::GameOverSequence);

    EXPECT_EQ(rig.game.GameState, kQuit);
    // The rest of the tick does not run.
    EXPECT_EQ(rig.game.MarchCursor, before.MarchCursor);
    EXPECT_EQ(rig.game.SpawnClock, before.SpawnClock);
    EXPECT_EQ(rig.game.BombPhase, before.BombPhase);
    const std::vector<std::string> ops = rig.Ops();
    // The size is unsigned, so with a trace that is too short `size() - 2` would wrap round; the
    // assertion ends the test first.
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops[ops.size() - 2], "Beep");
    EXPECT_EQ(ops.back(), "Pause 1");
  }
}

// --- The order of the actors and the end of a tick. ---

TEST(TickOrder, AFormationOnTheCannonsRowSkipsTheBombsAndTheCannon) {
  PlayRig rig;
  Game& g = rig.game;
  SetUpWave(rig.console, g);
  // The last visit of a still pass; an invader has been seen on row 22.
  g.MarchStarted = 1;
  g.MarchPhase = 2;
  g.MarchCursor = 55;
  g.LowestRow = 22;
  g.ActiveBombSlots = 1;
  // The bomb, its phase, the ship's tone and the held key give each skipped actor something to
  // change, so the unchanged values below mean that it did not run.
  g.BombSlot[1] = {30, 15, 1, 0};
  g.BombPhase = 4;
  g.ShipToneIndex = 2;
  g.CannonPos = 40;
  // CannonPos and CannonCol differ on purpose: the destruction must be drawn at column 20, not at
  // 40.
  g.CannonCol = 20;
  rig.console.Keys().Press(HeldKey::Left);
  rig.ClearTrace();

  EXPECT_EQ(TickLoop(rig.console, g), Sequence::GameOverSequence);
  EXPECT_EQ(g.GameState, kCannonDestroyed);
  EXPECT_EQ(g.BombSlot[1].Row, 15);
  EXPECT_EQ(g.BombPhase, 4);
  EXPECT_EQ(g.ShipToneIndex, 2);
  EXPECT_EQ(g.CannonPos, 40);
  // The destruction plays where the cannon stood after its last step, then the pause.
  const std::vector<std::string> ops = rig.Ops();
  EXPECT_TRUE(ContainsRun(ops, {"SetBackdrop 4", "SetColour 6", "Locate 22 20"}));
  EXPECT_TRUE(ContainsRun(ops, {"Locate 22 20", "PrintText \"　\" 0", "SetBackdrop 0", "Pause 1"}));
  EXPECT_EQ(ops.back(), "Pause 1");
}

// A wave with only the first 55 - kills invaders left, and the shot one row under invader 1
// (which stands at row 8, column 6).
void LastInvaderBeforeTheShot(PlayRig& rig, int kills) {
  Game& g = rig.game;
  SetUpWave(rig.console, g);
  g.MarchStarted = 1;
  // With 54 kills the loop runs from 2 to 55 and leaves invader 1; with 55 it starts at 1 and
  // leaves none. SetUpWave has to come first, as it puts the whole formation in place.
  for (int n = 56 - kills; n <= 55; ++n) {  // the survivors are 1 .. 55 - kills
    g.InvaderTable.Points[n] = 0;
    // An invader stands in both the table and the cell map, so both entries are cleared together.
    g.CellMap[CellIndex(g.InvaderTable.Row[n], g.InvaderTable.Column[n])] = 0;
  }
  g.KillCount = kills;
  // The shot is given as state, column, row, whereas CellIndex takes the row first.
  g.PlayerShot = {kShotFlying, 6, 9};
}

TEST(EndOfWave, EndsOnTheTickTheLastExplosionsBlankIsWritten) {
  PlayRig rig;
  LastInvaderBeforeTheShot(rig, 54);
  Game& g = rig.game;

  EXPECT_FALSE(Tick(rig.console, g));  // the hit
  EXPECT_EQ(g.KillCount, 55);
  EXPECT_EQ(g.InvaderTable.Points[1], 0);
  // The kill count is already 55, but the wave goes on while the explosion advances one state a
  // tick. The sixth tick writes the blank and is the first to return true.
  for (int tick = 2; tick <= 5; ++tick) {
    EXPECT_FALSE(Tick(rig.console, g)) << tick;
    EXPECT_EQ(g.PlayerShot.State, kShotStruck + tick);
  }
  EXPECT_TRUE(Tick(rig.console, g));
  EXPECT_EQ(g.PlayerShot.State, kShotIdle);
  EXPECT_EQ(GlyphAt(rig.console, 8, 6), kFullWidthBlank);
  EXPECT_EQ(g.GameState, kPlayOn);

  // The hand-over of a cleared wave: straight to the next set-up, with no pause.
  PlayRig next;
  LastInvaderBeforeTheShot(next, 55);
  next.game.InvaderTable.Points[1] = 0;
  next.game.CellMap[CellIndex(8, 6)] = 0;
  // One tick short of the blank, at the dead invader's own row 8, so TickLoop needs a single tick
  // to finish the wave.
  next.game.PlayerShot = {kShotBlanked - 1, 6, 8};
  next.ClearTrace();
  EXPECT_EQ(TickLoop(next.console, next.game), Sequence::SetUpWave);
  EXPECT_TRUE(next.Ops("Pause").empty());
  EXPECT_TRUE(next.Ops("SetBackdrop").empty());
}

TEST(EndOfWave, TheMarchSpeedsUpAtTheEndOfTheTickOfThe54thKill) {
  for (bool hit : {false, true}) {
    SCOPED_TRACE(hit);
    PlayRig rig;
    LastInvaderBeforeTheShot(rig, 53);  // invaders 1 and 2 left
    // The control case: with no shot in flight the count stays at 53 and the period at 2, so the
    // change to 1 comes from the kill.
    if (!hit) rig.game.PlayerShot.State = kShotIdle;
    EXPECT_FALSE(Tick(rig.console, rig.game));
    EXPECT_EQ(rig.game.KillCount, hit ? 54 : 53);
    EXPECT_EQ(rig.game.MarchPeriod, hit ? 1 : 2);
  }
}

TEST(EndOfWave, ABombOnTheCannonWinsOverTheClearedWave) {
  // The tick of the 55th kill, and the tick in which its explosion ends.
  for (int shot_state : {kShotFlying, kShotBlanked - 1}) {
    SCOPED_TRACE(shot_state);
    PlayRig rig;
    LastInvaderBeforeTheShot(rig, shot_state == kShotFlying ? 54 : 55);
    Game& g = rig.game;
    if (shot_state != kShotFlying) {
      g.InvaderTable.Points[1] = 0;
      g.CellMap[CellIndex(8, 6)] = 0;
      g.PlayerShot = {kShotBlanked - 1, 6, 8};
    }
    g.CannonCol = 8;
    g.ActiveBombSlots = 1;
    g.BombPhase = 4;
    // The bomb is at column 8, row 21, directly above the cannon on row 22, and comes down on it
    // in the same tick.
    g.BombSlot[1] = {8, 21, 1, 0};
    rig.ClearTrace();
    // Both endings fall due in this tick, and the result must be the game over, not the next
    // set-up, although all 55 invaders are gone.
    EXPECT_EQ(TickLoop(rig.console, g), Sequence::GameOverSequence);
    EXPECT_EQ(g.KillCount, 55);
    EXPECT_EQ(g.GameState, kCannonDestroyed);
    EXPECT_EQ(rig.Ops("SetBackdrop"), (std::vector<std::string>{"SetBackdrop 4", "SetBackdrop 0"}));
    EXPECT_EQ(rig.Ops().back(), "Pause 1");
  }
}

}  // namespace
}  // namespace gulborin::play_testing
