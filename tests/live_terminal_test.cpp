// The terminal console end to end: the game in a real pseudo-terminal (a tmux pane of
// 80x25 on a private server), driven with send-keys and read with capture-pane.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/terminal/stand_ins.h"
#include "live_support.h"
#include "shell_fixture.h"

namespace gulborin {
namespace {

using live::Quote;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string RunCommand(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

bool HaveTmux() { return std::system("tmux -V > /dev/null 2>&1") == 0; }

// Columns a character takes in the pane: two for the wide ones (CJK, full-width forms).
int Columns(char32_t cp) {
  const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                    (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                    (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                    (cp >= 0xFFE0 && cp <= 0xFFE6);
  return wide ? 2 : 1;
}

// The 1-based column at which `text` begins in a captured line, or 0 when it is not there.
int ColumnOf(const std::string& line, const std::string& text) {
  const size_t at = line.find(text);
  if (at == std::string::npos) return 0;
  int column = 1;
  for (size_t i = 0; i < at;) {
    const auto b = static_cast<uint8_t>(line[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = cp << 6 | (static_cast<uint8_t>(line[i + k]) & 0x3F);
    column += Columns(cp);
    i += static_cast<size_t>(n);
  }
  return column;
}

std::string Repeat(const std::string& item, const std::string& between, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i ? between : "") + item;
  return out;
}

// One tmux server of our own with one 80x25 pane running the game from a script that notes
// the terminal's modes before and after, the game's pid and its exit status. The game's
// trace and recording tell the test where the game is on its own clock.
class TerminalGame : public ::testing::Test {
 protected:
  // The saved speed: 1, the fastest pace, makes quick tests.
  explicit TerminalGame(std::string speed_field = " 1        ") : speed_field_(speed_field) {}

  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    drive_ = dir_.path() / "A";
    std::filesystem::create_directory(drive_);
    WriteFile(drive_ / "INV.SPD", speed_field_);
    socket_ = "gulborin-test-" + std::to_string(::getpid());
    const std::string d = dir_.path().string();
    WriteFile(dir_.path() / "run.sh",
              "stty -a > " + Quote(d + "/before") + "\n" +
                  "sh -c 'echo $$ > \"$0\"; shift; exec \"$@\"' " + Quote(d + "/pid") + " x " +
                  Quote(GULBORIN_BINARY) + " --console terminal --mute --drive-a " +
                  Quote(drive_.string()) + " --trace-all --trace " + Quote(d + "/trace.txt") +
                  " --record " + Quote(d + "/rec.txt") + "\n" + "echo \"exit=$?\" > " +
                  Quote(d + "/status") + "\n" + "stty -a > " + Quote(d + "/after.new") + " && mv " +
                  Quote(d + "/after.new") + " " + Quote(d + "/after") + "\n" + "exec sleep 600\n");
    Tmux("-f /dev/null new-session -d -x 80 -y 25 -e LANG=C.UTF-8 " +
         Quote("sh " + Quote(d + "/run.sh")));
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server");
  }

  std::string Tmux(const std::string& args) {
    return RunCommand("LANG=C.UTF-8 tmux -u -L " + socket_ + " " + args + " 2>&1");
  }
  std::vector<std::string> Capture() {
    std::vector<std::string> lines;
    std::istringstream in(Tmux("capture-pane -p"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    lines.resize(25);
    return lines;
  }
  std::string Screen() {
    std::string all;
    for (const std::string& line : Capture()) all += line + "\n";
    return all;
  }
  // The screen and the end of the game's trace, for a failure's message.
  std::string Seen() {
    return Screen() + "the trace ends:\n" +
           live::Tail(ReadFile(dir_.path() / "trace.txt").value_or("")) + "the recording ends:\n" +
           live::Tail(ReadFile(dir_.path() / "rec.txt").value_or(""));
  }
  // Waits until the pane shows what `ok` looks for.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& ok) {
    return live::PollUntil([&] { return ok(Capture()); });
  }
  bool WaitForText(int row, const std::string& text) {
    return WaitFor([&](const auto& lines) { return ColumnOf(lines[row - 1], text) > 0; });
  }
  bool WaitForExit() {
    return live::PollUntil([&] { return ReadFile(dir_.path() / "after").has_value(); });
  }
  // Waits until the game's trace (or recording) holds `text`.
  bool WaitForFile(const char* name, const std::string& text) {
    return live::PollUntil(
        [&] { return ReadFile(dir_.path() / name).value_or("").find(text) != std::string::npos; });
  }
  // The title has emptied the key buffer after its last line: a key typed now is seen.
  bool WaitForTitleKey() {
    return live::PollUntil(
        [&] { return live::TitleWaitsForAKey(ReadFile(dir_.path() / "trace.txt").value_or("")); });
  }
  // The game over's line, typed on row 10 after the key read `key` (as the trace writes
  // it). When a key ends the program the line shows for the moments its last characters
  // are typed, too short for a look at the pane to be sure of seeing it on a loaded
  // machine; the trace says what the game drew, and the title's test what the pane shows
  // of a drawn line.
  bool GameOverTyped(const std::string& key) {
    const std::string line = "★★★　ＧＡＭＥ　ＯＶＥＲ　★★★";
    const auto typed = [&] {
      const std::string t = ReadFile(dir_.path() / "trace.txt").value_or("");
      const size_t read = t.find(" ReadKey -> \"" + key + "\"\n");
      if (read == std::string::npos) return false;
      const size_t at = t.find(" Locate 10 ", read);
      if (at == std::string::npos) return false;
      std::string shown;
      for (const std::string& l : live::Lines(t.substr(at))) {
        const size_t print = l.find(" PrintText \"");
        if (print != std::string::npos) {
          shown += l.substr(print + 12, l.rfind('"') - print - 12);
        } else if (l.find(" Locate ") != std::string::npos && !shown.empty()) {
          break;
        }
      }
      return shown.starts_with(line);
    };
    return live::PollUntil(typed);
  }
  void Keys(const std::string& keys) {
    EXPECT_EQ(Tmux("send-keys " + keys), "") << "tmux send-keys " << keys;
  }
  int CannonColumn() { return ColumnOf(Capture()[21], std::string(FindStandIn(0x7621)->utf8)); }

  // After the program has ended: the terminal as it was before.
  void ExpectTerminalRestored() {
    ASSERT_TRUE(WaitForExit()) << Seen();
    EXPECT_EQ(ReadFile(dir_.path() / "status").value_or(""), "exit=0\n");
    const auto before = ReadFile(dir_.path() / "before");
    ASSERT_TRUE(before && !before->empty());
    EXPECT_EQ(ReadFile(dir_.path() / "after"), before) << "stty -a differs";
    EXPECT_EQ(Tmux("display -p '#{cursor_flag} #{alternate_on}'"), "1 0\n")
        << "cursor visible, main screen";
  }

  // Space on the title, then the playfield with the cannon on row 22.
  void StartGame() {
    ASSERT_TRUE(WaitForText(23, "（それ以外のキーを押すと、終了します）")) << Seen();
    ASSERT_TRUE(WaitForTitleKey()) << Seen();
    Keys("Space");
    // (its half-width blanks show the frame line beneath them)
    ASSERT_TRUE(WaitForText(25, "キーで終了できます。")) << Seen();
    ASSERT_TRUE(WaitFor([&](const auto&) { return CannonColumn() > 0; })) << Seen();
  }

  std::string speed_field_;
  TempDir dir_;
  std::filesystem::path drive_;
  std::string socket_;
};

// A pace at which the cannon lives long enough to be moved both ways.
class SlowTerminalGame : public TerminalGame {
 protected:
  SlowTerminalGame() : TerminalGame(" 20       ") {}
};

TEST_F(SlowTerminalGame, TitleInPlaceCannonMovesEscQuits) {
  const std::string i30(FindStandIn(0x762A)->utf8), i20(FindStandIn(0x762C)->utf8),
      i10(FindStandIn(0x762E)->utf8), cannon(FindStandIn(0x7621)->utf8);
  struct Line {
    int row, column;
    std::string text;
  };
  // A full-width blank that is not reversed shows the black plane: two blank cells.
  const std::string blank = "  ";
  const std::vector<Line> title = {
      {3, 28, "ＺＯＢのミニゲームじゃぁ"},
      {6, 24, i30 + i30 + "　　ＧＵＬＢＯＲＩＮ　　" + i30 + i30},
      {8, 26, Repeat(i30, blank, 8)},
      {9, 26, Repeat(i20, blank, 8)},
      {10, 26, Repeat(i20, blank, 8)},
      {11, 26, Repeat(i10, blank, 8)},
      {12, 26, Repeat(i10, blank, 8)},
      {16, 12, blank + cannon + blank + "矢印キー（または、[Z][X]キー）で、左右に動かせます。"},
      {17, 26, "弾はスペースキーで発射します。"},
      {19, 10, "ゲーム速度は、ゲームスタート後に[+][-]キーで調整しましょう。"},
      {20, 12, "（最近のマシンは速すぎるので、[-] キーで遅くしましょう）"},
      {22, 16, "今、スペースキーを押すと、ゲームが始まりますよ！"},
      {23, 22, "（それ以外のキーを押すと、終了します）"},
  };
  // Row 22 blinks: wait for a capture in its shown phase.
  ASSERT_TRUE(WaitFor([&](const auto& lines) {
    return ColumnOf(lines[22], title.back().text) > 0 && ColumnOf(lines[21], title[11].text) > 0;
  })) << Seen();
  const std::vector<std::string> lines = Capture();
  EXPECT_GT(ColumnOf(lines[0], "ＳＣＯＲＥ"), 0) << lines[0];
  for (int row = 2; row <= 25; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const std::string& line = lines[row - 1];
    std::string expected;
    for (const Line& l : title)
      if (l.row == row) expected = std::string(static_cast<size_t>(l.column - 1), ' ') + l.text;
    EXPECT_EQ(line, expected);
  }

  StartGame();
  const int start = CannonColumn();
  for (int i = 0; i < 6; ++i) {
    Keys("Left");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  ASSERT_TRUE(WaitFor([&](const auto&) {
    const int c = CannonColumn();
    return c > 0 && c < start;
  })) << "the cannon did not move left from column "
      << start << "\n"
      << Seen();
  // The terminal sends no release: the hold runs out when no repeat has come for a while.
  ASSERT_TRUE(WaitForFile("rec.txt", " up left\n")) << Seen();
  const int left = CannonColumn();
  for (int i = 0; i < 6; ++i) {
    Keys("Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  ASSERT_TRUE(WaitFor([&](const auto&) { return CannonColumn() > left; }))
      << "the cannon did not move right from column " << left << "\n"
      << Seen();

  Keys("Escape");
  EXPECT_TRUE(GameOverTyped("\\x1B")) << Seen();
  ExpectTerminalRestored();
}

TEST_F(TerminalGame, CtrlCQuits) {
  StartGame();
  Keys("C-c");  // a character in raw mode, not a signal
  EXPECT_TRUE(GameOverTyped("\\x03")) << Seen();
  ExpectTerminalRestored();
}

TEST_F(TerminalGame, ReturnOnTheTitleEnds) {
  ASSERT_TRUE(WaitForText(23, "（それ以外のキーを押すと、終了します）")) << Seen();
  ASSERT_TRUE(WaitForTitleKey()) << Seen();
  Keys("Enter");
  ExpectTerminalRestored();
}

TEST_F(TerminalGame, SigtermEndsThroughShutdownAndSavesTheSpeed) {
  StartGame();
  Keys("-");  // slower: the speed goes from 1 to 2
  ASSERT_TRUE(WaitForText(12, "スピードダウン( 2 )")) << Seen();
  const auto pid = ReadFile(dir_.path() / "pid");
  ASSERT_TRUE(pid);
  ASSERT_EQ(::kill(std::stoi(*pid), SIGTERM), 0);
  ExpectTerminalRestored();
  EXPECT_EQ(ReadFile(drive_ / "INV.SPD"), " 2        ");
}

}  // namespace
}  // namespace gulborin
