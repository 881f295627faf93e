// SPDX-License-Identifier: GPL-2.0-or-later
// Keys as X events reach the window's game: the player's keys move and fire, the pause and
// the focus stop the game's clock, bound keys stand for the game's own, and what the game
// was given is what its recording plays again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "xvfb_fixture.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using live::Slurp;

using WindowFrontEnd = xvfb::WindowTest;

// The game started with `args` on a speed of 1, its window in the focus, and a game begun
// with `start_key` on the title: the first wave is on the screen.
bool InTheFirstWave(xvfb::WindowRun& run, xvfb::GameStart start,
                    const std::string& start_key = "space") {
  if (!run.ServerUp()) return false;
  std::ofstream(run.Dir() / "A" / "INV.SPD") << " 1        ";
  run.Start(start);
  return run.WaitFor("the title's wait for a key", live::TitleWaitsForAKey) && run.FocusWindow() &&
         run.Key(start_key) && run.WaitFor("the first wave", xvfb::WaveShown);
}

TEST_F(WindowFrontEnd, KeysStartAGameAndMoveTheCannon) {
  xvfb::WindowRun run("keys");
  ASSERT_TRUE(InTheFirstWave(run, {{"--trace-all"}})) << run.Diagnostics();
  // Held until the game has drawn the cannon a column to the right, however long that takes.
  ASSERT_TRUE(run.KeyDown("Right") && run.WaitFor("the cannon to move", xvfb::CannonMoved) &&
              run.KeyUp("Right"))
      << run.Diagnostics();
  run.Terminate();
  const std::string trace = run.Trace();
  const size_t started = trace.find("ReadKey -> \" \"");
  EXPECT_NE(started, std::string::npos) << "the space bar reached the title as a character";
  const std::vector<int> columns = xvfb::CannonColumns(trace);
  ASSERT_FALSE(columns.empty()) << "a wave was played";
  EXPECT_GT(*std::max_element(columns.begin(), columns.end()), columns.front())
      << "the held right arrow moved the cannon";
}

// The trace has more lines than it had at `lines`.
std::function<bool(const std::string&)> GrownPast(size_t lines) {
  return [lines](const std::string& trace) { return live::Lines(trace).size() > lines; };
}

TEST_F(WindowFrontEnd, PauseAndFocusStopTheClockAndTheRecordingReplaysAlike) {
  xvfb::WindowRun run("pause");
  const fs::path& dir = run.Dir();
  xvfb::GameStart start{{"--trace-all", "--record", (dir / "rec.txt").string()}};
  start.focus_pause = true;
  ASSERT_TRUE(InTheFirstWave(run, start)) << run.Diagnostics();
  ASSERT_TRUE(run.KeyDown("Right") && run.WaitFor("the cannon to move", xvfb::CannonMoved) &&
              run.Key("F1") && run.WaitForStill())
      << run.Diagnostics();
  const size_t paused_1 = run.TraceLines();
  ASSERT_TRUE(run.Capture("paused.png"));
  ASSERT_TRUE(run.KeyUp("Right") && run.Key("Left") && run.Key("space"));
  std::this_thread::sleep_for(1s);
  const size_t paused_2 = run.TraceLines();
  ASSERT_TRUE(run.Key("F1") && run.WaitFor("the game to go on", GrownPast(paused_2)))
      << run.Diagnostics();
  // Another window takes the focus.
  xvfb::Process other(
      {{"display", "-size", "64x64", "xc:white"}, {run.Server().DisplayVariable()}});
  std::string other_window;
  ASSERT_TRUE(run.WaitUntil("another window", [&] {
    const std::vector<std::string> found = live::Lines(
        xvfb::Output(run.Server(), dir, {"xdotool", "search", "--name", "ImageMagick"}));
    if (!found.empty()) other_window = found.front();
    return !found.empty();
  }));
  ASSERT_TRUE(run.Xdotool({"windowfocus", "--sync", other_window}) && run.WaitForStill())
      << run.Diagnostics();
  const size_t away_1 = run.TraceLines();
  std::this_thread::sleep_for(1s);
  const size_t away_2 = run.TraceLines();
  ASSERT_TRUE(run.Xdotool({"windowfocus", "--sync", std::to_string(run.Window())}) &&
              run.WaitFor("the game to go on", GrownPast(away_2)))
      << run.Diagnostics();
  const size_t back = run.TraceLines();
  other.Signal(SIGTERM);
  EXPECT_EQ(run.Terminate(), 0) << run.Diagnostics();
  // Nothing of the game happened while paused or in the background, and it went on after.
  EXPECT_GT(paused_1, 0u);
  EXPECT_EQ(paused_2, paused_1);
  EXPECT_GT(away_1, paused_2);
  EXPECT_EQ(away_2, away_1);
  EXPECT_GT(back, away_2);

  // The note over the picture, in the frame's blue.
  const std::vector<uint8_t> shown = xvfb::ReadRgb(dir / "paused.png");
  ASSERT_EQ(shown.size(), 640u * 400u * 3u);
  const size_t at = (static_cast<size_t>(120) * 640 + 292) * 3;
  EXPECT_EQ(shown[at], kPalette[1].r);
  EXPECT_EQ(shown[at + 1], kPalette[1].g);
  EXPECT_EQ(shown[at + 2], kPalette[1].b);

  // The recording plays the same game: the pauses are not in it.
  xvfb::ExpectReplaysAlike(dir);
  // Right was let go where the pause began; the keys typed while paused are not there.
  const std::string recording = Slurp(dir / "rec.txt");
  EXPECT_NE(recording.find(" up right\n"), std::string::npos) << recording;
  EXPECT_EQ(recording.find(" hold left\n"), std::string::npos) << recording;
}

TEST_F(WindowFrontEnd, BoundKeysMoveFireAndPauseAndTheRecordingHoldsTheGamesKeys) {
  xvfb::WindowRun run("bound");
  const fs::path& dir = run.Dir();
  std::ofstream(dir / "keys.conf") << "[keys]\nleft = a\nright = d\nfire = w\npause = p\n";
  // W fires, and so starts a game as the space bar does.
  ASSERT_TRUE(InTheFirstWave(run,
                             {{"--settings", (dir / "keys.conf").string(), "--trace-all",
                               "--record", (dir / "rec.txt").string()}},
                             "w"))
      << run.Diagnostics();
  ASSERT_TRUE(run.KeyDown("d") && run.WaitFor("the cannon to move right", xvfb::CannonMoved) &&
              run.KeyUp("d"))
      << run.Diagnostics();
  const int right = xvfb::CannonColumns(run.Trace()).back();
  ASSERT_TRUE(run.KeyDown("a") &&
              run.WaitFor("the cannon to move left",
                          [right](const std::string& trace) {
                            return xvfb::CannonColumns(trace).back() < right;
                          }) &&
              run.KeyUp("a"))
      << run.Diagnostics();
  const int shots = xvfb::Count(run.Trace(), " Tone 5000 ");
  ASSERT_TRUE(run.KeyDown("w") &&
              run.WaitFor("a shot",
                          [shots](const std::string& trace) {
                            return xvfb::Count(trace, " Tone 5000 ") > shots;
                          }) &&
              run.KeyUp("w") && run.Key("p") && run.WaitForStill())
      << run.Diagnostics();
  const size_t paused_1 = run.TraceLines();
  // The window's old pause keys are the window's no more: they neither go on nor pause.
  ASSERT_TRUE(run.Key("F1") && run.Key("Pause"));
  std::this_thread::sleep_for(1s);
  const size_t paused_2 = run.TraceLines();
  ASSERT_TRUE(run.Key("p") && run.WaitFor("the game to go on", GrownPast(paused_2)))
      << run.Diagnostics();
  EXPECT_EQ(run.Terminate(), 0) << run.Diagnostics();
  EXPECT_GT(paused_1, 0u);
  EXPECT_EQ(paused_2, paused_1);

  // The game saw its own keys, held and typed; the letters never reached it.
  const std::string recording = Slurp(dir / "rec.txt");
  for (const char* line : {" hold right\n", " type cursor-right\n", " up right\n", " hold left\n",
                           " type cursor-left\n", " up left\n", " hold space\n", " type space\n"}) {
    EXPECT_NE(recording.find(line), std::string::npos) << line << recording;
  }
  for (const char* letter : {" a\n", " d\n", " w\n", " p\n", " a ", " d ", " w ", " p "}) {
    EXPECT_EQ(recording.find(std::string(" type") + letter), std::string::npos) << recording;
  }

  // And the recording plays the same game without the bindings.
  xvfb::ExpectReplaysAlike(dir);
}

}  // namespace
}  // namespace gulborin
