// SPDX-License-Identifier: GPL-2.0-or-later
// The round trip end to end: a game played for over a minute in the window (Xvfb, keys by
// xdotool) and in the terminal (a tmux pane, keys by send-keys), with --record and --trace;
// the recording played by the headless console must trace the same game line for line.
// Also: a recording cut short by SIGKILL replays up to its last complete line, and a
// replay file that cannot be read stops every console before it shows anything.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "live_support.h"
#include "shell_fixture.h"
#include "xvfb_fixture.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using live::Have;
using live::LimitSeconds;
using live::Quote;
using live::Shell;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// What the player reads in the game's trace.
namespace follow {

std::string LastLine(const std::string& trace) {
  const std::vector<std::string> lines = live::Lines(trace);
  return lines.empty() ? std::string() : lines.back();
}

bool Ended(const std::string& trace) { return LastLine(trace).ends_with(" EndProgram"); }

// The game's clock has passed `us`, or the program has ended and has no clock left.
bool ClockPast(const std::string& trace, int64_t us) {
  const std::string last = LastLine(trace);
  return (!last.empty() && std::strtoll(last.c_str(), nullptr, 10) >= us) || Ended(trace);
}

// When each game over ended: its last "Pause 2" and the screen cleared (a new high score
// has a second "Pause 2" before it, so the pauses alone do not count the games).
std::vector<int64_t> GameOvers(const std::string& trace) {
  std::vector<int64_t> overs;
  bool paused = false;
  for (const std::string& line : live::Lines(trace)) {
    if (line.ends_with(" Pause 2")) {
      paused = true;
      continue;
    }
    if (paused && line.ends_with(" ClearScreen")) overs.push_back(std::stoll(line));
    paused = false;
  }
  return overs;
}

// The cannon's keys have been read after `us` (only play reads them).
bool InPlaySince(const std::string& trace, int64_t us) {
  for (const std::string& line : live::Lines(trace)) {
    if (std::strtoll(line.c_str(), nullptr, 10) > us &&
        line.find(" KeyGroupState ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace follow

// A console's own way of sending the player's keys.
struct ConsoleKeys {
  std::function<void()> left, right, fire, start;
  std::function<void(const std::string& key)> type;  // "minus", "plus" or a letter
};

// The player: plays games for `play_seconds`, moving both ways, firing and pressing "-" and
// "+", each game until the formation or a bomb gets the cannon; then, back on the title,
// "q" ends the program. It follows the game by its trace: the virtual time of its last
// line, and each game over. However late the machine lets its keys arrive, they are in the
// recording as the game took them in, and the replay must agree. False when the game's
// clock stalled (each wait is for up to the usual limit) or the play as a whole took too
// long.
bool PlayAMinute(const fs::path& trace_file, const ConsoleKeys& keys, int play_seconds = 62) {
  const auto read = [&] { return live::Slurp(trace_file); };
  const auto wait_clock = [&](int64_t us) {
    if (live::PollUntil([&] { return follow::ClockPast(read(), us); })) return true;
    ADD_FAILURE() << "the game's clock did not reach " << us
                  << " us (last: " << follow::LastLine(read()) << ")";
    return false;
  };
  const auto began = std::chrono::steady_clock::now();
  const auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  };
  // The title has typed its last line and emptied the key buffer by about 0.95 s.
  if (!wait_clock(1'400'000)) return false;
  keys.start();
  size_t games = 1;
  for (int n = 0; !follow::Ended(read()); ++n) {
    if (seconds() > LimitSeconds(400)) {
      ADD_FAILURE() << "the play took longer than its limit";
      return false;
    }
    const std::vector<int64_t> overs = follow::GameOvers(read());
    if (overs.size() >= games) {
      // Game over: the screen cleared, a second's pause, the title typed out again and its
      // key buffer emptied within another second.
      const int64_t over = overs.back();
      if (!wait_clock(over + 2'500'000)) return false;
      // The player sees a game over only some time after it began. A space of its own that
      // the game took in after the game over had emptied the key buffer cuts the pauses
      // short and skips the title, which then starts the next game by itself.
      ++games;
      if (follow::InPlaySince(read(), over)) continue;
      if (seconds() >= play_seconds) break;
      keys.start();
      continue;
    }
    switch (n % 10) {
      case 0:
      case 1:
      case 9:
        keys.left();
        break;
      case 2:
      case 7:
        keys.fire();
        break;
      case 6:
        keys.type("minus");
        break;
      case 8:
        keys.type("plus");
        break;
      default:
        keys.right();
        break;
    }
    std::this_thread::sleep_for(50ms);
  }
  if (!follow::Ended(read())) keys.type("q");
  return true;
}

// One recorded game: its directory, drive A: as it was before (B), the recording and trace.
class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override { PrepareDrives(dir_.path()); }
  static void PrepareDrives(const fs::path& dir) {
    fs::create_directories(dir / "A");
    // The fastest pace: a wave comes down on the cannon in about 20 s.
    WriteFile(dir / "A" / "INV.SPD", " 1        ");
    fs::copy(dir / "A", dir / "B");
  }
  fs::path Path(const char* name) const { return dir_.path() / name; }

  // Plays the recording headless on the drive as it was before, and compares the traces.
  static void ExpectReplayTracesAlike(const fs::path& dir) {
    const auto Path = [&](const char* name) { return dir / name; };
    const std::string replay =
        std::string(GULBORIN_BINARY) + " --console headless --trace-all --drive-a " +
        Quote(Path("B").string()) + " --input " + Quote(Path("rec.txt").string()) + " --trace " +
        Quote(Path("replayed.txt").string());
    std::string out;
    ASSERT_EQ(Shell(replay, &out), 0) << out;
    const std::string trace = ReadFile(Path("trace.txt")).value_or("");
    // Over a minute of virtual time, with shots, both speed keys and games over.
    const std::string last = trace.substr(trace.rfind('\n', trace.size() - 2) + 1);
    EXPECT_GT(std::stoll(last), 60'000'000) << last;
    EXPECT_EQ(last.substr(last.find(' ')), " EndProgram\n");
    EXPECT_NE(trace.find("Tone 1200"), std::string::npos) << "no shot";
    EXPECT_NE(trace.find("ReadKey -> \"-\""), std::string::npos);
    EXPECT_NE(trace.find("ReadKey -> \"+\""), std::string::npos);
    EXPECT_NE(trace.find(" Pause 2\n"), std::string::npos) << "no game over";
    const std::string recording = ReadFile(Path("rec.txt")).value_or("");
    EXPECT_NE(recording.find(" up left\n"), std::string::npos);
    EXPECT_NE(recording.find(" up right\n"), std::string::npos);
    EXPECT_EQ(Shell(std::string(GULBORIN_TRACE_DIFF) + " " + Quote(Path("trace.txt").string()) +
                        " " + Quote(Path("replayed.txt").string()),
                    &out),
              0)
        << out;
  }

  TempDir dir_;
};

TEST_F(RoundTrip, WindowGameReplaysHeadlessAlike) {
  if (!Have("Xvfb") || !Have("xdotool")) GTEST_SKIP() << "needs Xvfb and xdotool";
  xvfb::WindowRun run("roundtrip", "1024x768x24");
  ASSERT_TRUE(run.ServerUp());
  PrepareDrives(run.Dir());
  run.Start({{"--record", (run.Dir() / "rec.txt").string(), "--trace-all"},
             {"SDL_DISKAUDIOFILE=/dev/null"}});
  ASSERT_TRUE(run.FocusWindow()) << run.Diagnostics();
  const auto hold = [&](const std::string& key, std::chrono::milliseconds length) {
    run.KeyDown(key);
    std::this_thread::sleep_for(length);
    run.KeyUp(key);
  };
  const ConsoleKeys keys = {
      [&] { hold("Left", 200ms); },
      [&] { hold("Right", 200ms); },
      [&] { hold("space", 50ms); },
      [&] { run.Key("space"); },
      [&](const std::string& key) { run.Key(key); },
  };
  ASSERT_TRUE(PlayAMinute(run.Dir() / "trace.txt", keys)) << run.Diagnostics();
  EXPECT_EQ(run.Game().Wait(), 0) << run.Diagnostics();
  ExpectReplayTracesAlike(run.Dir());
}

// A tmux server of the test's own with one 80x25 pane.
class Pane {
 public:
  explicit Pane(const fs::path& dir) : socket_("gulborin-replay-" + std::to_string(::getpid())) {
    (void)dir;
  }
  ~Pane() { Tmux("kill-server"); }
  std::string Tmux(const std::string& args) const {
    std::string out;
    Shell("LANG=C.UTF-8 tmux -u -L " + socket_ + " " + args, &out);
    return out;
  }
  const std::string& Socket() const { return socket_; }

 private:
  std::string socket_;
};

// The terminal console in a pane: run.sh notes the game's pid, its exit status and the
// terminal's modes before and after; each note appears whole (written aside, then moved).
std::string TerminalRun(const fs::path& dir, const std::string& arguments) {
  const std::string d = dir.string();
  const auto note = [&](const std::string& command, const std::string& name) {
    return command + " > " + Quote(d + "/" + name + ".new") + " && mv " +
           Quote(d + "/" + name + ".new") + " " + Quote(d + "/" + name) + "\n";
  };
  return "stty -a > " + Quote(d + "/before") + "\n" +
         "sh -c 'echo $$ > \"$0\"; shift; exec \"$@\"' " + Quote(d + "/pid") + " x " +
         Quote(GULBORIN_BINARY) + " --console terminal --mute " + arguments + " 2> " +
         Quote(d + "/stderr.txt") + "\n" + note("echo \"exit=$?\"", "status") +
         note("stty -a", "after") + "exec sleep 600\n";
}

bool WaitForFile(const fs::path& path) {
  return live::PollUntil([&] { return fs::exists(path); });
}

// Starts the terminal console in the pane on drive A, recording to rec.txt and tracing to
// trace.txt; returns the command that sends keys to it.
std::string StartRecordedTerminalGame(const Pane& pane, const fs::path& dir) {
  WriteFile(dir / "run.sh",
            TerminalRun(dir, "--drive-a " + Quote((dir / "A").string()) + " --record " +
                                 Quote((dir / "rec.txt").string()) + " --trace " +
                                 Quote((dir / "trace.txt").string()) + " --trace-all"));
  pane.Tmux("-f /dev/null new-session -d -x 80 -y 25 -e LANG=C.UTF-8 " +
            Quote("sh " + Quote((dir / "run.sh").string())));
  return "tmux -u -L " + pane.Socket() + " send-keys";
}

TEST_F(RoundTrip, TerminalGameReplaysHeadlessAlike) {
  if (!Have("tmux")) GTEST_SKIP() << "needs tmux";
  Pane pane(dir_.path());
  const std::string keys = StartRecordedTerminalGame(pane, dir_.path());
  const auto send = [&](const std::string& words) { Shell(keys + " " + words); };
  // The terminal sends no releases: a key counts as held while its repeats come.
  const auto repeat = [&](const std::string& key) {
    for (int i = 0; i < 5; ++i) {
      send(key);
      std::this_thread::sleep_for(40ms);
    }
  };
  const ConsoleKeys player_keys = {
      [&] { repeat("Left"); },
      [&] { repeat("Right"); },
      [&] { send("Space"); },
      [&] { send("Space"); },
      [&](const std::string& key) {
        send("-l -- " + std::string(key == "minus" ? "-" : key == "plus" ? "+" : key));
      },
  };
  ASSERT_TRUE(PlayAMinute(Path("trace.txt"), player_keys)) << pane.Tmux("capture-pane -p");
  ASSERT_TRUE(WaitForFile(Path("after")));
  EXPECT_EQ(ReadFile(Path("status")).value_or(""), "exit=0\n");
  ExpectReplayTracesAlike(dir_.path());
}

// Killed in the middle of a game: the recording holds every change up to the kill, so the
// headless replay traces everything the killed game traced. A line torn by the kill (made
// here by hand: a write(2) of a line is not cut short by SIGKILL) is left out with a note.
TEST_F(RoundTrip, ARecordingCutShortBySigkillReplaysUpToItsLastCompleteLine) {
  if (!Have("tmux")) GTEST_SKIP() << "needs tmux";
  Pane pane(dir_.path());
  const std::string keys = StartRecordedTerminalGame(pane, dir_.path());
  ASSERT_TRUE(live::PollUntil([&] {
    return follow::ClockPast(ReadFile(Path("trace.txt")).value_or(""), 1'400'000);
  })) << "the title never waited for its key";
  Shell(keys + " Space");
  std::this_thread::sleep_for(500ms);
  for (const char* key : {"Left", "Left", "Left", "Space", "Right", "Right", "-", "Right"}) {
    Shell(keys + " -- " + Quote(key));
    std::this_thread::sleep_for(100ms);
  }
  // The kill comes once the game has taken in the "-", as late as that may be.
  ASSERT_TRUE(live::PollUntil([&] {
    return ReadFile(Path("rec.txt")).value_or("").find(" type -\n") != std::string::npos;
  })) << "the last keys were not taken in: "
      << ReadFile(Path("rec.txt")).value_or("");
  const int pid = std::atoi(ReadFile(Path("pid")).value_or("").c_str());
  ASSERT_GT(pid, 0) << "the pane's game never noted its process id";
  ::kill(pid, SIGKILL);
  ASSERT_TRUE(WaitForFile(Path("status")));
  EXPECT_EQ(ReadFile(Path("status")).value_or(""), "exit=137\n");

  std::string recording = ReadFile(Path("rec.txt")).value_or("");
  ASSERT_TRUE(recording.ends_with("\n")) << recording;
  EXPECT_NE(recording.find(" type -\n"), std::string::npos) << recording;
  WriteFile(Path("rec.txt"), recording + "99999.5 ty");
  // The killed game's trace, without its last line (which the kill may have cut).
  std::string killed = ReadFile(Path("trace.txt")).value_or("");
  killed.resize(killed.rfind('\n', killed.size() - 2) + 1);
  const int64_t last_us = std::stoll(killed.substr(killed.rfind('\n', killed.size() - 2) + 1));
  ASSERT_GT(last_us, 2'000'000);

  const std::string replay =
      std::string(GULBORIN_BINARY) + " --console headless --trace-all --drive-a " +
      Quote(Path("B").string()) + " --input " + Quote(Path("rec.txt").string()) + " --trace " +
      Quote(Path("replayed.txt").string()) + " --until " + std::to_string(last_us / 1000 + 1);
  std::string out;
  ASSERT_EQ(Shell(replay, &out), 0) << out;
  const size_t lines = static_cast<size_t>(std::count(recording.begin(), recording.end(), '\n'));
  EXPECT_EQ(out, "gulborin: " + Path("rec.txt").string() + ":" + std::to_string(lines + 1) +
                     ": the last line is incomplete and is left out (unknown action 'ty' (down, "
                     "hold, up, type or end))\n");
  const std::string replayed = ReadFile(Path("replayed.txt")).value_or("");
  EXPECT_EQ(replayed.substr(0, killed.size()), killed);
}

// A replay at real pace in the terminal: the script plays (its space starts a game), the
// player's first key ends it through the game's Shutdown and reaches the game no more, and
// the player's own saved files are left as they were: the replay ran on a copy of them.
TEST_F(RoundTrip, APlayersKeyEndsATerminalReplayOnACopyOfDriveA) {
  if (!Have("tmux")) GTEST_SKIP() << "needs tmux";
  const fs::path home = Path("home");
  const fs::path drive = home / ".local" / "share" / "gulborin" / "A";
  fs::create_directories(drive);
  WriteFile(drive / "INV.SPD", " 3        ");
  WriteFile(drive / "INV.SCO", "      1234");
  WriteFile(Path("play.txt"), "1200 down space\n1300 up space\n1500 type -\n90000 type esc\n");
  Pane pane(dir_.path());
  WriteFile(Path("run.sh"),
            "export HOME=" + Quote(home.string()) + " XDG_DATA_HOME=\n" +
                TerminalRun(dir_.path(), "--replay " + Quote(Path("play.txt").string()) +
                                             " --trace " + Quote(Path("trace.txt").string())));
  pane.Tmux("-f /dev/null new-session -d -x 80 -y 25 -e LANG=C.UTF-8 " +
            Quote("sh " + Quote(Path("run.sh").string())));
  std::string out;
  ASSERT_TRUE(live::PollUntil([&] {
    return ReadFile(Path("trace.txt")).value_or("").find("ReadKey -> \"-\"") != std::string::npos;
  })) << pane.Tmux("capture-pane -p");
  pane.Tmux("send-keys Left");
  ASSERT_TRUE(WaitForFile(Path("after")));
  EXPECT_EQ(ReadFile(Path("status")).value_or(""), "exit=0\n");
  const std::string trace = ReadFile(Path("trace.txt")).value_or("");
  EXPECT_TRUE(trace.ends_with(" EndProgram\n"));
  EXPECT_EQ(trace.find("ReadKey -> \"\\x1D\""), std::string::npos)
      << "the player's key reached the game";
  EXPECT_EQ(trace.find("ReadKey -> \"\\x1B\""), std::string::npos) << "the replay went on";
  // The replay saved its speed (4, after its "-") on its own drive, not on the player's.
  EXPECT_NE(trace.find("WriteBytes \" 4        \" -> ok"), std::string::npos);
  EXPECT_EQ(ReadFile(drive / "INV.SPD"), " 3        ");
  EXPECT_EQ(ReadFile(drive / "INV.SCO"), "      1234");
  EXPECT_EQ(std::distance(fs::directory_iterator(drive), fs::directory_iterator{}), 2);
}

// A replay file with a line that cannot be read: the script's error, exit status 2, and
// nothing run or shown: no trace, no window, the terminal untouched.
TEST(ReplayErrors, AnUnreadableLineStopsEveryConsoleBeforeItShowsAnything) {
  TempDir dir;
  const fs::path bad = dir.path() / "bad.txt";
  WriteFile(bad, "# gulborin 0.1.0 recording\n100 hold space\n200 press z\n300 up space\n");
  const std::string expected =
      "gulborin: " + bad.string() + ":3: unknown action 'press' (down, hold, up, type or end)\n";
  const fs::path trace = dir.path() / "trace.txt";
  const std::string common = " --drive-a " + Quote((dir.path() / "A").string()) + " --trace " +
                             Quote(trace.string()) + " ";
  std::string out;

  // Headless, under both names.
  for (const char* option : {"--input ", "--replay "}) {
    SCOPED_TRACE(option);
    EXPECT_EQ(Shell(std::string(GULBORIN_BINARY) + " --console headless" + common + option +
                        Quote(bad.string()),
                    &out),
              2);
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(fs::exists(trace));
  }

  if (Have("Xvfb")) {
    const xvfb::XServer server(dir.path(), "1280x1024x24");
    ASSERT_FALSE(server.Display().empty());
    const fs::path err = dir.path() / "stderr.txt";
    EXPECT_EQ(xvfb::Run({{GULBORIN_BINARY, "--console", "window", "--mute", "--drive-a",
                          (dir.path() / "A").string(), "--trace", trace.string(), "--replay",
                          bad.string()},
                         {server.DisplayVariable(), "SDL_VIDEODRIVER"},
                         dir.path() / "stdout.txt",
                         err},
                        120),
              2);
    EXPECT_EQ(ReadFile(dir.path() / "stdout.txt").value_or("") + ReadFile(err).value_or(""),
              expected);
    EXPECT_FALSE(fs::exists(trace));
  }

  if (Have("tmux")) {
    Pane pane(dir.path());
    WriteFile(dir.path() / "run.sh",
              TerminalRun(dir.path(), common + "--replay " + Quote(bad.string())));
    pane.Tmux("-f /dev/null new-session -d -x 80 -y 25 -e LANG=C.UTF-8 " +
              Quote("sh " + Quote((dir.path() / "run.sh").string())));
    ASSERT_TRUE(WaitForFile(dir.path() / "after"));
    EXPECT_EQ(ReadFile(dir.path() / "status").value_or(""), "exit=2\n");
    EXPECT_EQ(ReadFile(dir.path() / "stderr.txt").value_or(""), expected);
    EXPECT_EQ(ReadFile(dir.path() / "after"), ReadFile(dir.path() / "before"));
    // Not a byte reached the pane: no alternate screen, nothing written, the cursor shown.
    std::string shown = pane.Tmux("capture-pane -p");
    EXPECT_EQ(shown.find_first_not_of("\n "), std::string::npos) << shown;
    EXPECT_EQ(pane.Tmux("display -p '#{cursor_flag} #{alternate_on} #{cursor_x} #{cursor_y}'"),
              "1 0 0 0\n");
    EXPECT_FALSE(fs::exists(trace));
  }
}

}  // namespace
}  // namespace gulborin
