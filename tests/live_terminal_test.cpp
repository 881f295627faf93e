// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal console end to end: the game in a real pseudo-terminal (a tmux pane of
// 80x25 on a private server), driven with send-keys and read with capture-pane.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tmux_fixture.h"

namespace gulborin {
namespace {

using testing::ReadFile;
using tmux::ColumnOf;

std::string Repeat(const std::string& item, const std::string& between, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (i ? between : "") + item;
  return out;
}

// The game with every key read in its trace and its input recorded: the trace and the
// recording tell the test where the game is on its own clock.
class TerminalGame : public tmux::TerminalGame {
 protected:
  // The saved speed: 1, the fastest pace, makes quick tests.
  explicit TerminalGame(std::string speed_field = " 1        ")
      : tmux::TerminalGame(Options{.speed_field = std::move(speed_field),
                                   .trace_all = true,
                                   .record = true,
                                   .wait_seconds = static_cast<double>(live::LimitSeconds(60))}) {}

  // Waits until the game's trace (or recording) holds `text`.
  bool WaitForFile(const char* name, const std::string& text) {
    return live::PollUntil(
        [&] { return ReadFile(dir_.path() / name).value_or("").find(text) != std::string::npos; });
  }
  // The title has emptied the key buffer after its last line: a key typed now is seen.
  bool WaitForTitleKey() {
    return live::PollUntil(
        [&] { return live::TitleWaitsForAKey(ReadFile(dir_.path() / "trace").value_or("")); });
  }
  // The game over's line, typed on row 10 after the key read `key` (as the trace writes
  // it). When a key ends the program the line shows for the moments its last characters
  // are typed, too short for a look at the pane to be sure of seeing it on a loaded
  // machine; the trace says what the game drew, and the title's test what the pane shows
  // of a drawn line.
  bool GameOverTyped(const std::string& key) {
    const std::string line = "★★★　ＧＡＭＥ　ＯＶＥＲ　★★★";
    const auto typed = [&] {
      const std::string t = ReadFile(dir_.path() / "trace").value_or("");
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
  int CannonColumn() { return ColumnOf(Capture()[21], std::string(FindStandIn(0x7621)->utf8)); }

  // Space on the title, then the playfield with the cannon on row 22: here the start is
  // seen on the pane, and the key goes in once the trace shows the title waiting for it.
  void StartGame() {
    ASSERT_TRUE(WaitForText(23, "（それ以外のキーを押すと、終了します）")) << Seen();
    ASSERT_TRUE(WaitForTitleKey()) << Seen();
    Keys("Space");
    // (its half-width blanks show the frame line beneath them)
    ASSERT_TRUE(WaitForText(25, "キーで終了できます。")) << Seen();
    ASSERT_TRUE(WaitFor([&](const auto&) { return CannonColumn() > 0; })) << Seen();
  }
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
  ASSERT_TRUE(WaitForFile("rec", " up left\n")) << Seen();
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

// No sound device (ALSA asked for a device that is not there): the sound library's own
// lines stay off the player's terminal, at the start and when the sound key opens it again,
// and one line of ours says why once the terminal is given back.
class SoundlessTerminalGame : public tmux::TerminalGame {
 protected:
  SoundlessTerminalGame()
      : tmux::TerminalGame(Options{.env = {"SDL_AUDIODRIVER=alsa", "AUDIODEV=no-such-device"},
                             .mute = false}) {}
};

TEST_F(SoundlessTerminalGame, SaysNoSoundInOneLineOfItsOwn) {
  ASSERT_TRUE(WaitForText(23, "（それ以外のキーを押すと、終了します）")) << Screen();
  Keys("C-o");  // sound off, and on again: the device is asked for a second time
  Sleep(300);
  Keys("C-o");
  Sleep(500);
  EXPECT_EQ(Screen().find("ALSA"), std::string::npos) << Screen();
  Keys("Enter");
  ExpectTerminalRestored();
  const std::string messages = Messages();
  EXPECT_EQ(messages.rfind("gulborin: no sound: ", 0), 0u) << messages;
  EXPECT_EQ(messages.find('\n'), messages.size() - 1) << "one line: " << messages;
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
