// SPDX-License-Identifier: GPL-2.0-or-later
// Keys in a terminal that sends no releases (tmux): a tap is a short step or one shot, and
// a key held as the keyboard repeats it moves the cannon from the first repeat on and stops
// soon after the last one. Read from the trace, on the game's own clock.
#include <algorithm>
#include <string>
#include <vector>

#include "tmux_fixture.h"

namespace gulborin::tmux {
namespace {

constexpr int64_t kMs = 1000;

class TerminalKeys : public TerminalGame {
 protected:
  TerminalKeys() : TerminalGame(Options{.speed_field = " 5        "}) {}
};

TEST_F(TerminalKeys, ATapStepsTheCannonOrFiresOneShot) {
  StartGame();
  struct Case {
    const char* key;
    std::string text;  // what the key puts into the key buffer
  };
  for (const Case& c : {Case{"Right", "\\x1C"}, Case{"Left", "\\x1D"}, Case{"Right", "\\x1C"}}) {
    SCOPED_TRACE(c.key);
    const TraceFacts facts = InPlay([&] { Keys(c.key); }, c.text);
    ASSERT_EQ(facts.key_reads.size(), 1u);
    const int moved = std::abs(facts.column_after - facts.column_before);
    EXPECT_GE(moved, 2) << "the game saw the tap";
    EXPECT_LE(moved, 6) << "a short step, not half a second's run";
    EXPECT_EQ(facts.shots, 0);
  }
  for (int i = 0; i < 2; ++i) {
    const TraceFacts facts = InPlay([&] { Keys("Space"); }, " ");
    EXPECT_EQ(facts.shots, 1) << "tap " << i;
    EXPECT_EQ(facts.column_after, facts.column_before);
  }
  Keys("Escape");
  ExpectTerminalRestored();
}

// Why a hold cannot be judged, or empty: the repeats must come as a keyboard sends them
// (here by tmux send-keys, which a loaded machine can hold up; the rule's answer to an
// uneven repeat is tested on the game's own clock in terminal_keys_test.cpp), and the cannon
// must stop for the key, not for the edge of the field.
std::string Unjudged(const TraceFacts& facts) {
  if (facts.key_reads.size() < 10)
    return "only " + std::to_string(facts.key_reads.size()) + " reads";
  for (size_t i = 2; i < facts.key_reads.size(); ++i) {
    const int64_t gap = facts.key_reads[i] - facts.key_reads[i - 1];
    if (gap > 60 * kMs) return "a repeat " + std::to_string(gap / kMs) + " ms after the last";
  }
  if (facts.column_after == 2 || facts.column_after == 76) return "the cannon reached the edge";
  return "";
}

TEST_F(TerminalKeys, AHeldKeyMovesFromTheFirstRepeatAndStopsSoonAfterTheLast) {
  // The sanitizers slow the game below the pace of a keyboard's repeats, so that it reads
  // them in bunches: how a hold feels is judged on the normal build only.
  if (GULBORIN_TIME_SCALE > 1) GTEST_SKIP() << "a hold's feel is judged without the sanitizers";
  StartGame();
  // A second's hold of each key, towards the side with room (so that it ends with the cannon
  // between the edges); a hold the machine sent unevenly is made again, a few times at most.
  std::vector<std::string> to_judge = {"Right", "Left"};
  std::string unjudged;
  int column = 8;  // where the first wave starts it
  for (int attempt = 0; attempt < 8 && !to_judge.empty(); ++attempt) {
    const std::string key = column < 40 ? "Right" : "Left";
    const std::string text = key == "Right" ? "\\x1C" : "\\x1D";
    SCOPED_TRACE(key + ", attempt " + std::to_string(attempt + 1));
    const TraceFacts facts = InPlay([&] { HoldKey(key, 1000); }, text);
    if (!facts.moves.empty()) column = facts.column_after;
    const auto wanted = std::find(to_judge.begin(), to_judge.end(), key);
    if (wanted == to_judge.end()) continue;  // only brought the cannon back
    if (const std::string why = Unjudged(facts); !why.empty()) {
      unjudged += key + ": " + why + "; ";
      continue;
    }
    to_judge.erase(wanted);
    const int64_t first_repeat = facts.key_reads[1];
    const int64_t last_repeat = facts.key_reads.back();
    EXPECT_GE(first_repeat - facts.key_reads[0], 400 * kMs) << "the repeat delay";
    ASSERT_FALSE(facts.moves.empty());
    EXPECT_EQ(facts.column_after > facts.column_before, key == "Right") << "its way";
    // The tap at the press moves it a step, then it stands until the first repeat.
    int step = 0;
    for (const auto& [at, moved_to] : facts.moves)
      if (at < first_repeat) step = std::abs(moved_to - facts.column_before);
    EXPECT_LE(step, 6) << "the press is a tap";
    // From the first repeat to the last it keeps moving (a column every four ticks), ...
    int64_t still = 0, previous = first_repeat;
    for (const auto& [at, moved_to] : facts.moves) {
      if (at <= first_repeat || at > last_repeat) continue;
      still = std::max(still, at - previous);
      previous = at;
    }
    still = std::max(still, last_repeat - previous);
    EXPECT_LE(still, 100 * kMs) << "held between repeats";
    // ... and stops within 100 ms of the last repeat.
    EXPECT_LE(facts.moves.back().first, last_repeat + 100 * kMs);
    EXPECT_GE(std::abs(facts.column_after - facts.column_before), 20) << "a second's run";
  }
  EXPECT_TRUE(to_judge.empty()) << "no even hold could be sent for every key: " << unjudged;
  Keys("Escape");
  ExpectTerminalRestored();
}

// Keys the player bound in the settings file: letters as the cursor keys and the space
// bar, and the pause moved from Ctrl-P; a keypad key, which tmux cannot tell from a digit,
// is warned about once after the end.
class TerminalBoundKeys : public TerminalGame {
 protected:
  TerminalBoundKeys()
      : TerminalGame(Options{.speed_field = " 5        ",
                             .settings = "[keys]\nleft = a\nright = d\nfire = w\npause = p\n"
                                         "mute = kp-0\n"}) {}
};

TEST_F(TerminalBoundKeys, BoundLettersMoveFireAndPause) {
  StartGame();
  struct Case {
    const char* key;
    std::string text;  // what the game reads for it
    int direction;     // of the cannon's step
  };
  for (const Case& c : {Case{"d", "\\x1C", 1}, Case{"a", "\\x1D", -1}}) {
    SCOPED_TRACE(c.key);
    const TraceFacts facts = InPlay([&] { Keys(c.key); }, c.text);
    EXPECT_EQ(facts.key_reads.size(), 1u);
    EXPECT_GE((facts.column_after - facts.column_before) * c.direction, 2);
    EXPECT_EQ(facts.shots, 0);
  }
  const TraceFacts fired = InPlay([&] { Keys("w"); }, " ");
  EXPECT_EQ(fired.shots, 1);
  EXPECT_EQ(fired.column_after, fired.column_before);

  // The pause lists the keys as bound here, in English: the bound letters beside the game's
  // own, the pause's new key, and no sound key, since this terminal cannot send kp-0.
  const auto shown = [](const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
      if (ColumnOf(line, text) > 0) return true;
    return false;
  };
  Keys("p");
  ASSERT_TRUE(WaitFor([&](const auto& lines) { return shown(lines, " PAUSED "); })) << Screen();
  for (const char* line : {" Move left         cursor left, Z, A ",
                           " Move right        cursor right, X, D ", " Fire, start       space bar, W ",
                           " Pause, go on      P ", " Volume up         Ctrl-U "}) {
    EXPECT_TRUE(shown(Capture(), line)) << line << "\n" << Screen();
  }
  EXPECT_FALSE(shown(Capture(), "Sound off")) << Screen();
  const size_t paused = TraceLines().size();
  // Ctrl-P is no pause key now: it does not end the pause (nor does the game see it).
  Keys("C-p");
  Sleep(1000);
  EXPECT_EQ(TraceLines().size(), paused) << "the game's clock went on";
  EXPECT_TRUE(shown(Capture(), " PAUSED ")) << Screen();
  Keys("p");
  ASSERT_TRUE(WaitFor([&](const auto&) { return TraceLines().size() > paused; })) << Screen();
  ASSERT_TRUE(WaitFor([&](const auto& lines) { return !shown(lines, " PAUSED "); })) << Screen();

  Keys("Escape");
  ExpectTerminalRestored();
  const std::string messages = Messages();
  const std::string warning = "gulborin: key binding kp-0 (mute): this terminal cannot send it\n";
  EXPECT_NE(messages.find(warning), std::string::npos) << messages;
  EXPECT_EQ(messages.find(warning), messages.rfind(warning)) << "told once";
}

}  // namespace
}  // namespace gulborin::tmux
