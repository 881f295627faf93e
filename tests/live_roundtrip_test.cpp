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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "live_support.h"
#include "shell_fixture.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using live::Have;
using live::LimitSeconds;
using live::Quote;
using live::Shell;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Waits on the game's clock by its trace ($TRACE), each for up to $WAIT_LIMIT s.
constexpr const char* kClock = R"sh(
last_us() { tail -n 1 "$TRACE" 2>/dev/null | cut -d' ' -f1; }
# Waits until the game's clock has passed $1 us.
wait_clock() {
  local t end=$((SECONDS + WAIT_LIMIT))
  while ((SECONDS <= end)); do
    t=$(last_us)
    [ -n "$t" ] && [ "$t" -ge "$1" ] 2>/dev/null && return 0
    # A program that has ended has no clock left to wait for.
    tail -n 1 "$TRACE" 2>/dev/null | grep -q ' EndProgram$' && return 0
    sleep 0.05
  done
  echo "the game's clock did not reach $1 us (last: $(last_us))" >&2
  exit 3
}
)sh";

// The player: plays games for PLAY_SECONDS, moving both ways, firing and pressing "-" and
// "+", each game until the formation or a bomb gets the cannon; then, back on the title,
// "q" ends the program. It follows the game by the trace ($TRACE): the virtual time of its
// last line, and each game over's "Pause 2". The console's own keys come from the
// functions left, right, fire, type and start, defined before this. However late the
// machine lets its keys arrive, they are in the recording as the game took them in, and
// the replay must agree.
constexpr const char* kPlayer = R"sh(
set -u
# A game over ends with its last "Pause 2" and the screen cleared (a new high score has a
# second "Pause 2" before it, so the pauses alone do not count the games).
overs() { awk '/ Pause 2$/ {p = 1; next} p && / ClearScreen$/ {n++} {p = 0} END {print n + 0}' "$TRACE" 2>/dev/null; }
last_over() { awk '/ Pause 2$/ {p = 1; next} p && / ClearScreen$/ {t = $1} {p = 0} END {print t + 0}' "$TRACE"; }
# The player sees a game over only some time after it began. A space of its own that the
# game took in after the game over had emptied the key buffer cuts the pauses short and
# skips the title, which then starts the next game by itself: the cannon's keys are read
# again (only play reads them).
in_play_since() { awk -v t="$1" '$1 > t && / KeyGroupState / {f = 1; exit} END {exit !f}' "$TRACE"; }
ended() { tail -n 1 "$TRACE" 2>/dev/null | grep -q ' EndProgram$'; }
# The title has typed its last line and emptied the key buffer by about 0.95 s.
wait_clock 1400000
start
games=1
began=$SECONDS
n=0
while ! ended; do
  if [ "$(overs)" -ge "$games" ]; then
    # Game over: the screen cleared, a second's pause, the title typed out again and its key
    # buffer emptied within another second.
    over=$(last_over)
    wait_clock $((over + 2500000))
    if in_play_since "$over"; then
      games=$((games + 1))
      continue
    fi
    ((SECONDS - began >= PLAY_SECONDS)) && break
    start
    games=$((games + 1))
    continue
  fi
  case $((n % 10)) in
    0 | 1) left ;;
    2 | 7) fire ;;
    3 | 4 | 5) right ;;
    6) type minus ;;
    8) type plus ;;
    9) left ;;
  esac
  n=$((n + 1))
  sleep 0.05
done
ended || type q
)sh";

// A play script's limit, beyond the waits of its own: about a minute and a half of play
// and the game it ends in.
int PlayLimit() { return LimitSeconds(400); }

// One recorded game: its directory, drive A: as it was before (B), the recording and trace.
class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(dir_.path() / "A");
    // The fastest pace: a wave comes down on the cannon in about 20 s.
    WriteFile(dir_.path() / "A" / "INV.SPD", " 1        ");
    fs::copy(dir_.path() / "A", dir_.path() / "B");
  }
  fs::path Path(const char* name) const { return dir_.path() / name; }

  // Plays the recording headless on the drive as it was before, and compares the traces.
  void ExpectReplayTracesAlike() {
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
  if (!Have("Xvfb") || !Have("xauth") || !Have("xdotool"))
    GTEST_SKIP() << "needs Xvfb, xauth and xdotool";
  const std::string script = live::ShellLimits() + "GULBORIN=" + Quote(GULBORIN_BINARY) +
                             "\nD=" + Quote(dir_.path().string()) +
                             "\nTRACE=\"$D/trace.txt\"\nPLAY_SECONDS=62\n" + kClock + R"sh(
env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
  "$GULBORIN" --console window --no-focus-pause --scale 1 --drive-a "$D/A" --record "$D/rec.txt" \
  --trace "$TRACE" --trace-all 2>"$D/stderr.txt" &
game=$!
end=$((SECONDS + WAIT_LIMIT))
until w=$(xdotool search --onlyvisible --name '^GULBORIN$' 2>/dev/null | head -n 1) && [ -n "$w" ]; do
  ((SECONDS > end)) && { echo "no window" >&2; exit 3; }
  sleep 0.05
done
# A window just mapped may refuse the focus (BadMatch) for a moment: asked again until it
# has it, for keys sent to a window without the focus go nowhere.
until timeout 5 xdotool windowfocus --sync "$w" 2>/dev/null &&
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$w" ]; do
  ((SECONDS > end)) && { echo "the window never took the focus" >&2; exit 3; }
  sleep 0.05
done
hold() { xdotool keydown "$1"; sleep "$2"; xdotool keyup "$1"; }
left() { hold Left 0.2; }
right() { hold Right 0.2; }
fire() { hold space 0.05; }
start() { xdotool key space; }
type() { xdotool key "$1"; }
)sh" + kPlayer + R"sh(
wait $game
echo "exit=$?" >"$D/status"
)sh";
  WriteFile(Path("play.sh"), script);
  std::string out;
  const int status =
      Shell("timeout " + std::to_string(PlayLimit()) + " " + Quote(GULBORIN_WITH_XVFB) +
                " '-screen 0 1024x768x24' bash " + Quote(Path("play.sh").string()),
            &out);
  ASSERT_EQ(status, 0) << out << ReadFile(Path("stderr.txt")).value_or("");
  EXPECT_EQ(ReadFile(Path("status")).value_or(""), "exit=0\n");
  ExpectReplayTracesAlike();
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
  // The terminal sends no releases: a key counts as held while its repeats come.
  const std::string script = live::ShellLimits() + "TRACE=" + Quote(Path("trace.txt").string()) +
                             "\nPLAY_SECONDS=62\n" + kClock +
                             "repeat() { local i; for ((i = 0; i < 5; i++)); do " + keys +
                             " \"$1\"; sleep 0.04; done; }\n" +
                             "left() { repeat Left; }\nright() { repeat Right; }\n"
                             "fire() { " +
                             keys + " Space; }\nstart() { " + keys +
                             " Space; }\n"
                             "type() { case $1 in minus) " +
                             keys + " -l -- -;; plus) " + keys + " -l -- +;; *) " + keys +
                             " -l -- \"$1\";; esac; }\n" + kPlayer;
  WriteFile(Path("play.sh"), script);
  std::string out;
  ASSERT_EQ(
      Shell("timeout " + std::to_string(PlayLimit()) + " bash " + Quote(Path("play.sh").string()),
            &out),
      0)
      << out << pane.Tmux("capture-pane -p");
  ASSERT_TRUE(WaitForFile(Path("after")));
  EXPECT_EQ(ReadFile(Path("status")).value_or(""), "exit=0\n");
  ExpectReplayTracesAlike();
}

// Killed in the middle of a game: the recording holds every change up to the kill, so the
// headless replay traces everything the killed game traced. A line torn by the kill (made
// here by hand: a write(2) of a line is not cut short by SIGKILL) is left out with a note.
TEST_F(RoundTrip, ARecordingCutShortBySigkillReplaysUpToItsLastCompleteLine) {
  if (!Have("tmux")) GTEST_SKIP() << "needs tmux";
  Pane pane(dir_.path());
  const std::string keys = StartRecordedTerminalGame(pane, dir_.path());
  // The kill comes once the game has taken in the "-", as late as that may be.
  const std::string script = live::ShellLimits() + "TRACE=" + Quote(Path("trace.txt").string()) +
                             "\nREC=" + Quote(Path("rec.txt").string()) + kClock + R"sh(
wait_clock 1400000
)sh" + keys + " Space\nsleep 0.5\nfor k in Left Left Left Space Right Right - Right; do " +
                             keys + " -- \"$k\"; sleep 0.1; done\n" + R"sh(
end=$((SECONDS + WAIT_LIMIT))
until grep -q ' type -$' "$REC" 2>/dev/null; do
  ((SECONDS > end)) && { echo "the last keys were not taken in" >&2; exit 3; }
  sleep 0.05
done
)sh" + "kill -KILL \"$(cat " +
                             Quote(Path("pid").string()) + ")\"\n";
  WriteFile(Path("kill.sh"), script);
  std::string out;
  ASSERT_EQ(Shell("timeout " + std::to_string(LimitSeconds(300)) + " bash " +
                      Quote(Path("kill.sh").string()),
                  &out),
            0)
      << out << ReadFile(Path("rec.txt")).value_or("");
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

  if (Have("Xvfb") && Have("xauth")) {
    EXPECT_EQ(
        Shell("timeout " + std::to_string(LimitSeconds(120)) + " " + Quote(GULBORIN_WITH_XVFB) +
                  " '-screen 0 1280x1024x24' env -u SDL_VIDEODRIVER " +
                  std::string(GULBORIN_BINARY) + " --console window --mute" + common + "--replay " +
                  Quote(bad.string()),
              &out),
        2);
    EXPECT_EQ(out, expected);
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
