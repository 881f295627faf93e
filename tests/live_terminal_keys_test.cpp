// Keys in a terminal that sends no releases (tmux): a tap is a short step or one shot, and
// a key held as the keyboard repeats it moves the cannon from the first repeat on and stops
// soon after the last one. Read from the trace, on the game's own clock.
#include <algorithm>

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

TEST_F(TerminalKeys, AHeldKeyMovesFromTheFirstRepeatAndStopsSoonAfterTheLast) {
  StartGame();
  // Right for a second from the left part of the field, Left for a second back: each ends
  // with the cannon between the edges.
  for (const auto& [key, text] : {std::pair{"Right", "\\x1C"}, std::pair{"Left", "\\x1D"}}) {
    SCOPED_TRACE(key);
    const TraceFacts facts = InPlay([&] { HoldKey(key, 1000); }, text);
    ASSERT_GE(facts.key_reads.size(), 10u) << "the press and its repeats";
    const int64_t first_repeat = facts.key_reads[1];
    const int64_t last_repeat = facts.key_reads.back();
    EXPECT_GE(first_repeat - facts.key_reads[0], 400 * kMs) << "the repeat delay";
    ASSERT_FALSE(facts.moves.empty());
    EXPECT_EQ(facts.column_after > facts.column_before, std::string(key) == "Right") << "its way";
    EXPECT_NE(facts.column_after, 2) << "stopped short of the edge";
    EXPECT_NE(facts.column_after, 76) << "stopped short of the edge";
    // The tap at the press moves it a step, then it stands until the first repeat.
    int step = 0;
    for (const auto& [at, column] : facts.moves)
      if (at < first_repeat) step = std::abs(column - facts.column_before);
    EXPECT_LE(step, 6) << "the press is a tap";
    // From the first repeat to the last it keeps moving (a column every four ticks), ...
    int64_t still = 0, previous = first_repeat;
    for (const auto& [at, column] : facts.moves) {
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
  Keys("Escape");
  ExpectTerminalRestored();
}

}  // namespace
}  // namespace gulborin::tmux
