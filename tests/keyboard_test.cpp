// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/keyboard.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "play/tick_loop.h"
#include "play/wave_setup.h"
#include "play_fixture.h"

namespace gulborin::play_testing {
namespace {

// Checks how held and typed keys reach the game, from the bottom up: SenseMove and SenseFire look
// at the held keys, Poll adds one character from the key buffer, and Tick gathers the results of
// several polls. Each check gets a fresh PlayRig, whose console keeps held keys (Press) apart from
// typed ones (Type). The clock is virtual and a poll moves it by kReadKeyCost, so PressAt and
// ReleaseAt can place a change between two polls; they have to be queued before Tick runs.
struct SenseCase {
  const char* name;
  std::vector<HeldKey> held;
  int move;
  std::vector<std::string> groups_read;  // the key-state calls SenseMove makes
};

// Group 7 holds the cursor keys and is read first; group 5, with Z and X, is read only when no
// cursor key is down. Cursor left with X therefore gives 4 after one read, while Z with X needs
// both reads and gives 4 because left wins.
TEST(SenseMove, CursorKeysBeforeZAndXAndLeftBeforeRight) {
  using enum HeldKey;
  const std::vector<SenseCase> cases = {
      {"nothing", {}, 0, {"7", "5"}},
      {"cursor left", {Left}, 4, {"7"}},
      {"cursor right", {Right}, 6, {"7"}},
      {"Z", {Z}, 4, {"7", "5"}},
      {"X", {X}, 6, {"7", "5"}},
      {"cursor left and X", {Left, X}, 4, {"7"}},
      {"cursor right and Z", {Right, Z}, 6, {"7"}},
      {"Z and X", {Z, X}, 4, {"7", "5"}},
      {"both cursor keys", {Left, Right}, 4, {"7"}},
      {"space only", {Space}, 0, {"7", "5"}},
  };
  for (const SenseCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlayRig rig(/*trace_all=*/true);
    for (HeldKey key : c.held) rig.console.Keys().Press(key);
    EXPECT_EQ(SenseMove(rig.console), c.move);
    std::vector<std::string> groups;
    // "KeyGroupState " is 14 characters long, so the character at index 14 is the group's digit.
    for (const std::string& op : rig.Ops("KeyGroupState")) groups.push_back(op.substr(14, 1));
    EXPECT_EQ(groups, c.groups_read);
  }
}

TEST(SenseFire, OnlyTheSpaceBarFires) {
  using enum HeldKey;
  for (HeldKey key : {Left, Right, Z, X}) {
    PlayRig rig;
    rig.console.Keys().Press(key);
    EXPECT_EQ(SenseFire(rig.console), 0);
  }
  PlayRig rig;
  rig.console.Keys().Press(Space);
  EXPECT_EQ(SenseFire(rig.console), 1);
}

struct PollCase {
  int typed;  // kNoKey: the buffer is empty
  uint8_t poll_key;
  int32_t speed_delta;
  bool ends_polling;
};

TEST(Poll, ReadsOneCharacterAndActsOnTheKeysItKnows) {
  // A faster game means a lower speed number, so "+" and ";" count -1 and "-" counts 1. Letters,
  // the space and a cursor key are only noted in PollKey, while "!" ends the polling just as
  // Return does.
  const std::vector<PollCase> cases = {
      {kNoKey, ' ', 0, false},
      {'+', '+', -1, false},
      {';', ';', -1, false},
      {'-', '-', 1, false},
      {'a', 'a', 0, false},
      {' ', ' ', 0, false},
      {kKeyReturn, 13, 0, true},
      {kKeyEsc, 27, 0, true},
      {kKeyCtrlC, 3, 0, true},
      {'!', '!', 0, true},
      {kKeyCursorLeft, kKeyCursorLeft, 0, false},
  };
  for (const PollCase& c : cases) {
    SCOPED_TRACE(c.typed);
    PlayRig rig;
    // A value that no case expects, so the empty buffer has to be seen to write a space over it.
    rig.game.PollKey = 'x';
    if (c.typed != kNoKey) rig.console.Keys().Type(static_cast<uint8_t>(c.typed));
    EXPECT_EQ(Poll(rig.console, rig.game), c.ends_polling);
    EXPECT_EQ(rig.game.PollKey, c.poll_key);
    EXPECT_EQ(rig.game.SpeedDelta, c.speed_delta);
    EXPECT_EQ(rig.console.Now(), kReadKeyCost);  // one poll costs one key-buffer read
  }
}

TEST(Poll, SensesTheHeldKeysAlsoOnThePollThatEndsPolling) {
  PlayRig rig;
  // Cleared first because polls OR into these two fields, and an old value would mix with the new
  // one.
  rig.game.MoveKey = 0;
  rig.game.FireKey = 0;
  rig.console.Keys().Press(HeldKey::Z);
  rig.console.Keys().Press(HeldKey::Space);
  rig.console.Keys().Type(kKeyEsc);
  // A Poll that returned on ESC before it sensed the held keys would fail the two checks below.
  EXPECT_TRUE(Poll(rig.console, rig.game));
  EXPECT_EQ(rig.game.MoveKey, 4);
  EXPECT_EQ(rig.game.FireKey, 1);
}

// The held keys of each of a tick's four polls, and what the tick gathers from them.
struct TickSenseCase {
  const char* name;
  std::vector<std::vector<HeldKey>> per_poll;
  int move_key;
  int fire_key;
  int cannon_pos;
};

TEST(TickPolls, OrTheSensedMovementAndFireOverTheTick) {
  using enum HeldKey;
  // The codes are ORed: 4 | 6 is 6, so a tick that senses both left and right moves right, from 16
  // to 17, whichever came first.
  const std::vector<TickSenseCase> cases = {
      {"nothing", {{}, {}, {}, {}}, 0, 0, 16},
      {"left, then right", {{Left}, {Left}, {Right}, {Right}}, 6, 0, 17},
      {"right, then left", {{Right}, {}, {Left}, {Left}}, 6, 0, 17},
      {"left at one poll only", {{}, {}, {Left}, {}}, 4, 0, 15},
      {"Z then cursor left", {{Z}, {}, {}, {Left}}, 4, 0, 15},
      {"X at one poll", {{}, {X}, {}, {}}, 6, 0, 17},
      {"space at the last poll", {{}, {}, {}, {Space}}, 0, 1, 16},
  };
  for (const TickSenseCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlayRig rig;
    rig.game.Speed = 4;
    SetUpWave(rig.console, rig.game);
    rig.game.MarchStarted = 1;
    // Read after SetUpWave, so that any time the setup takes does not shift the polls.
    const int64_t start = rig.console.Now();
    // The change for poll 0 is due at start + 100 and still counts for that poll, because the held
    // keys are sensed after the key read has moved the clock.
    for (size_t poll = 0; poll < c.per_poll.size(); ++poll) {
      // Between the poll before and this one: release everything, hold this poll's keys.
      const int64_t at = start + static_cast<int64_t>(poll) * kReadKeyCost + 100;
      // The releases are queued before the presses of the same moment; the other way round, they
      // would undo the keys this poll is to hold.
      for (HeldKey key : {Left, Right, Z, X, Space}) rig.ReleaseAt(at, key);
      for (HeldKey key : c.per_poll[poll]) rig.PressAt(at, key);
    }
    EXPECT_FALSE(Tick(rig.console, rig.game));
    EXPECT_EQ(rig.game.MoveKey, c.move_key);
    EXPECT_EQ(rig.game.FireKey, c.fire_key);
    EXPECT_EQ(rig.game.CannonPos, c.cannon_pos);
    EXPECT_EQ(rig.game.PlayerShot.State, c.fire_key == 1 ? kShotFlying : kShotIdle);
  }
}

TEST(TickPolls, ASpaceBarTappedBetweenTwoPollsIsMissed) {
  PlayRig rig;
  rig.game.Speed = 4;
  SetUpWave(rig.console, rig.game);
  rig.game.MarchStarted = 1;
  const int64_t start = rig.console.Now();
  // The press and release fall 100 and 900 after the same poll boundary, both inside one
  // kReadKeyCost, so the bar is up again when the next poll senses it.
  rig.PressAt(start + 2 * kReadKeyCost + 100, HeldKey::Space);
  rig.ReleaseAt(start + 2 * kReadKeyCost + 900, HeldKey::Space);
  Tick(rig.console, rig.game);
  EXPECT_EQ(rig.game.FireKey, 0);
  EXPECT_EQ(rig.game.PlayerShot.State, kShotIdle);
}

}  // namespace
}  // namespace gulborin::play_testing
