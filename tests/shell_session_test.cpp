// SPDX-License-Identifier: GPL-2.0-or-later
// A whole session through the headless game: the title, a game to its end, the title again
// with that game's score, a second game that is quit, and the saved files afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "shell_fixture.h"

namespace gulborin {
namespace {

using testing::ReadFile;
using testing::TempDir;

using testing::TracedOp;

std::vector<TracedOp> ReadTrace(const std::filesystem::path& path) {
  return testing::ReadTrace(testing::ReadFile(path).value_or(""));
}

// Runs the headless game on a script; the exit status.
int RunHeadless(const TempDir& dir, const std::string& script) {
  testing::WriteFile(dir.path() / "input.txt", script);
  const std::string command = std::string("'") + GULBORIN_BINARY +
                              "' --console headless --drive-a '" + (dir.path() / "A").string() +
                              "' --input '" + (dir.path() / "input.txt").string() + "' --trace '" +
                              (dir.path() / "trace.txt").string() + "' --until 900000";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Where each title screen begins: the clear before its "ＳＣＯＲＥ" label.
std::vector<size_t> TitleStarts(const std::vector<TracedOp>& trace) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < trace.size(); ++i) {
    if (trace[i].op == "ClearScreen" && trace[i + 2].op == "Locate 1 3" &&
        trace[i + 3].op == "PrintText \"ＳＣＯＲＥ   \" 0") {
      starts.push_back(i);
    }
  }
  return starts;
}

TEST(Session, TitleGameTitleGameQuit) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "A");
  // A space typed now and then: during play it does nothing; after the first game it is
  // taken by the title, which it skips, and a new game starts. The fire key is held from
  // the start, the cannon stays where it is, "-" slows the game by one.
  std::vector<std::pair<int64_t, std::string>> events = {{2000, "down space"}, {3000, "type -"}};
  for (int64_t ms = 100; ms < 400'000; ms += 1000) events.push_back({ms, "type space"});
  auto script = [&events] {
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    for (const auto& [ms, what] : events) text += std::to_string(ms) + " " + what + "\n";
    return text;
  };
  ASSERT_EQ(RunHeadless(dir, script()), 0);
  std::vector<TracedOp> trace = ReadTrace(dir.path() / "trace.txt");
  std::vector<size_t> titles = TitleStarts(trace);
  ASSERT_GE(titles.size(), 2u) << "the first game did not come back to the title";
  // The second game's start: the game start's pause after the second title.
  int64_t second_game = -1;
  for (size_t i = titles[1]; i < trace.size() && second_game < 0; ++i) {
    if (trace[i].op == "Pause 1") second_game = trace[i].at_us;
  }
  ASSERT_GT(second_game, 0);

  // Again, with ESC a few seconds into the second game. Everything before it is the same.
  std::filesystem::remove_all(dir.path() / "A");
  std::filesystem::create_directory(dir.path() / "A");
  events.push_back({second_game / 1000 + 4000, "type esc"});
  ASSERT_EQ(RunHeadless(dir, script()), 0);
  trace = ReadTrace(dir.path() / "trace.txt");
  titles = TitleStarts(trace);
  ASSERT_EQ(titles.size(), 2u);

  // The first title of a fresh drive: SCORE 00000, HI SCORE 02000.
  EXPECT_EQ(trace[titles[0] + 4].op, "PrintText \"00000\" 0");
  EXPECT_EQ(trace[titles[0] + 8].op, "PrintText \"02000\" 0");

  // The first game ends with a destroyed cannon and the game-over line; the title after it
  // shows that game's final score, the last one the panel showed.
  std::string last_score;
  size_t game_over = 0;
  for (size_t i = titles[0] + 9; i < titles[1]; ++i) {
    if (trace[i].op == "Locate 1 3") last_score = trace[i + 2].op;
    if (trace[i].op == "Locate 10 24" && trace[i - 1].op == "SetColour 12") game_over = i;
  }
  ASSERT_GT(game_over, 0u);
  ASSERT_FALSE(last_score.empty()) << "no invader was hit in the first game";
  EXPECT_NE(last_score, "PrintText \"00000\" 0");
  EXPECT_EQ(trace[titles[1] + 4].op, last_score);
  EXPECT_EQ(trace[titles[1] + 8].op, "PrintText \"02000\" 0");

  // The quit: a beep in the tick, the one-second pause, the whole game-over line, then the
  // cleared screen and Shutdown; no fanfare, no high-score save.
  size_t beep = 0;
  for (size_t i = titles[1]; i < trace.size(); ++i) {
    if (trace[i].op == "Beep") beep = i;
  }
  ASSERT_GT(beep, titles[1]);
  EXPECT_EQ(trace[beep + 1].op, "Pause 1");
  int line_steps = 0;
  size_t i = beep + 2;
  for (; i < trace.size() && trace[i].op != "ClearScreen"; ++i) {
    if (trace[i].op.rfind("PrintText", 0) == 0) ++line_steps;
    EXPECT_NE(trace[i].op.substr(0, 10), "Tone 5000 ") << "fanfare after a quit";
  }
  EXPECT_EQ(line_steps, 17);
  ASSERT_LT(i, trace.size());
  std::vector<std::string> end;
  for (size_t j = i; j < trace.size(); ++j) {
    if (trace[j].op.rfind("DefineGlyph", 0) != 0) end.push_back(trace[j].op);
  }
  EXPECT_EQ(end,
            (std::vector<std::string>{
                "ClearScreen", "SetErrorTrap", "OpenFile \"A:\\\\INV.SPD\" -> ok",
                "WriteBytes \" 6        \" -> ok", "CloseFile", "ClearErrorTrap", "EndProgram"}));
  EXPECT_EQ(trace.size() - i - end.size(), 48u);  // the user's patterns, put back

  // The saved files: INV.SCO created empty at start-up and never written (no new high
  // score), INV.SPD holding the Speed of the run.
  EXPECT_EQ(ReadFile(dir.path() / "A" / "INV.SCO"), "");
  EXPECT_EQ(ReadFile(dir.path() / "A" / "INV.SPD"), " 6        ");
}

}  // namespace
}  // namespace gulborin
