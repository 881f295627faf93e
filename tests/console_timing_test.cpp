// SPDX-License-Identifier: GPL-2.0-or-later
// The timing model on the virtual clock: what each waiting operation costs, when tones
// start, and when scripted keys are seen.
#include <gtest/gtest.h>

#include <limits>

#include "console_fixture.h"

namespace gulborin {
namespace {

using testing::ConsoleRig;
using testing::HeldAt;
using testing::RigOptions;
using testing::ToneHeard;
using testing::TypeAt;

RigOptions WithEvents(std::vector<InputEvent> events) {
  RigOptions options;
  options.host.events = std::move(events);
  return options;
}

TEST(ConsoleTiming, ToneLengthIsTheDurationIn18Point2thsOfASecondRounded) {
  const std::pair<double, int64_t> cases[] = {
      {0.1, 5495},   {0.2, 10989}, {0.25, 13736}, {0.5, 27473},
      {2.0, 109890}, {0.0, 0},     {-1.0, 0},     {std::numeric_limits<double>::quiet_NaN(), 0},
  };
  for (const auto& [duration, us] : cases) EXPECT_EQ(ToneLength(duration), us) << duration;
}

TEST(ConsoleTiming, ReadKeyCostsOnePollAndSeesEveryKeyTypedByItsEnd) {
  ConsoleRig rig(WithEvents({TypeAt(1500, 'a'), TypeAt(1501, 'b')}));
  Console& console = rig.console;
  EXPECT_EQ(console.ReadKey(), 'a');  // typed at the very end of the poll
  EXPECT_EQ(console.Now(), 1500);
  EXPECT_EQ(console.ReadKey(), 'b');
  EXPECT_EQ(console.Now(), 3000);
  EXPECT_EQ(console.ReadKey(), kNoKey);
  EXPECT_EQ(console.Now(), 4500);
}

TEST(ConsoleTiming, AKeyAtAFractionalTimeIsSeenFromTheNextWholeMicrosecond) {
  // 1.5001 ms is 1500.1 us: not yet there at the end of the first poll.
  ConsoleRig rig(WithEvents(ParseInputScript("1.5001 type a\n", "in").events));
  EXPECT_EQ(rig.console.ReadKey(), kNoKey);
  EXPECT_EQ(rig.console.ReadKey(), 'a');
}

TEST(ConsoleTiming, ATonePlaysAtOnceWhenTheBeeperIsFreeAndTheCallReturnsAtOnce) {
  ConsoleRig rig;
  rig.console.Tone(1000, 2);
  EXPECT_EQ(rig.console.Now(), 0);
  EXPECT_EQ(rig.tones, (std::vector<ToneHeard>{{0, 1000, 109890}}));
}

TEST(ConsoleTiming, BackToBackTonesStartWhenTheOneInProgressHasAtMost1666UsLeft) {
  ConsoleRig rig;
  Console& console = rig.console;
  console.Tone(100, 0.1);
  console.Tone(200, 0.1);
  console.Tone(300, 0.25);
  EXPECT_EQ(console.Now(), 3829 * 2);
  const std::vector<ToneHeard> expected = {
      {0, 100, 5495},
      {5495 - 1666, 200, 5495},
      {2 * (5495 - 1666), 300, 13736},
  };
  EXPECT_EQ(rig.tones, expected);
}

TEST(ConsoleTiming, AToneWithLessThanTheOverlapLeftDoesNotWait) {
  ConsoleRig rig;
  Console& console = rig.console;
  console.Tone(100, 0.1);    // ends at 5495
  console.CountDelay(3829);  // exactly 1666 left
  console.Tone(200, 0.1);
  console.CountDelay(5495 - 1000);  // 1000 left of the second
  console.Tone(300, 0.1);
  const std::vector<ToneHeard> expected = {
      {0, 100, 5495}, {3829, 200, 5495}, {3829 + 4495, 300, 5495}};
  EXPECT_EQ(rig.tones, expected);
  EXPECT_EQ(console.Now(), 3829 + 4495);
}

TEST(ConsoleTiming, BeepWaitsForTheWholeToneInProgress) {
  ConsoleRig rig;
  Console& console = rig.console;
  console.Tone(440, 0.5);
  console.Beep();
  EXPECT_EQ(console.Now(), 27473);
  console.Tone(880, 0.1);  // the beep is a tone like the others for whatever follows
  const std::vector<ToneHeard> expected = {
      {0, 440, 27473}, {27473, 2000, 5495}, {27473 + 5495 - 1666, 880, 5495}};
  EXPECT_EQ(rig.tones, expected);

  ConsoleRig idle;
  idle.console.CountDelay(100);
  idle.console.Beep();
  EXPECT_EQ(idle.tones, (std::vector<ToneHeard>{{100, 2000, 5495}}));
}

TEST(ConsoleTiming, PauseRunsItsSecondsWhenNoKeyComes) {
  ConsoleRig rig(
      WithEvents({HeldAt(500'000, HeldKey::Left, true), HeldAt(600'000, HeldKey::Left, false)}));
  rig.console.Pause(2);
  EXPECT_EQ(rig.console.Now(), 2'000'000);  // held keys put nothing into the buffer
  rig.console.Pause(0);
  EXPECT_EQ(rig.console.Now(), 2'000'000);
}

TEST(ConsolePause, EndsAtAKeyTypedMeanwhileAndTheKeyStays) {
  ConsoleRig rig(WithEvents({TypeAt(700'250, 'q')}));
  rig.console.Pause(1);
  EXPECT_EQ(rig.console.Now(), 700'250);
  EXPECT_EQ(rig.console.ReadKey(), 'q');
  EXPECT_EQ(rig.console.Now(), 701'750);
}

TEST(ConsolePause, EndsAtOnceWhenAKeyIsAlreadyWaiting) {
  ConsoleRig rig(WithEvents({TypeAt(0, ' ')}));
  rig.console.CountDelay(10);  // the key is now in the buffer
  rig.console.Pause(1);
  EXPECT_EQ(rig.console.Now(), 10);
  rig.console.Pause(1);  // still there: ends at once again
  EXPECT_EQ(rig.console.Now(), 10);
  EXPECT_EQ(rig.console.ReadKey(), ' ');
}

TEST(ConsolePause, ACursorKeyPressedMeanwhileEndsItToo) {
  ConsoleRig rig(WithEvents(ParseInputScript("250 down right\n", "in").events));
  rig.console.Pause(1);
  EXPECT_EQ(rig.console.Now(), 250'000);
  EXPECT_EQ(rig.console.KeyGroupState(7), 0x10);
  EXPECT_EQ(rig.console.ReadKey(), kKeyCursorRight);
}

TEST(ConsoleTiming, CountDelayTakesOneMicrosecondAnIterationAndOtherOperationsNone) {
  ConsoleRig rig;
  Console& console = rig.console;
  console.CountDelay(1234);
  EXPECT_EQ(console.Now(), 1234);
  console.CountDelay(-5);
  console.Pause(-1);
  EXPECT_EQ(console.Now(), 1234);
  console.PrintText("text");
  console.DrawBox(0, 0, 639, 399, 1, true);
  console.Random();
  console.KeyGroupState(5);
  GlyphRecord record{};
  console.ReadGlyph(0x7621, record);
  console.OpenFile("A:\\INV.SCO");
  EXPECT_EQ(console.Now(), 1234);
}

TEST(ConsoleShutdown, ARequestIsThrownOnceFromTheNextWait) {
  ConsoleRig rig;
  Console& console = rig.console;
  console.RequestShutdown();
  console.PrintText("drawing does not wait");
  EXPECT_THROW(console.ReadKey(), ShutdownRequest);
  EXPECT_EQ(console.Now(), 1500);  // the wait itself was made
  // The game's Shutdown runs after it, through more waits: they must not throw again.
  EXPECT_NO_THROW(console.Beep());
  EXPECT_NO_THROW(console.ReadKey());
  console.RequestShutdown();
  EXPECT_NO_THROW(console.Pause(1));
}

}  // namespace
}  // namespace gulborin
