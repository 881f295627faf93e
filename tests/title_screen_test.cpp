// SPDX-License-Identifier: GPL-2.0-or-later
// The title screen and the game start: the panel and the thirteen lines, the skip, the
// keys that end the program, and the per-game resets.
#include "shell/title_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/saved_files.h"
#include "shell_fixture.h"

namespace gulborin::testing {
namespace {

constexpr int64_t kLate = 10'000'000;  // long after the whole title is shown
constexpr int kTitleSteps = 12 + 16 + 15 * 5 + 29 + 15 + 30 + 28 + 24 + 19;

std::string Invaders(uint16_t glyph) {
  std::string row = Glyph(glyph);
  for (int i = 1; i < 8; ++i) row += Sjis("　") + Glyph(glyph);
  return row;
}

struct ShownLine {
  int row, column, colour;
  std::string text;
};

const std::vector<ShownLine>& TitleLines() {
  static const std::vector<ShownLine> lines = {
      {3, 28, 2, Sjis("ＺＯＢのミニゲームじゃぁ")},
      {6, 24, 15,
       Glyph(0x762A) + Glyph(0x762A) + Sjis("　　ＧＵＬＢＯＲＩＮ　　") + Glyph(0x762A) +
           Glyph(0x762A)},
      {8, 26, 4, Invaders(0x762A)},
      {9, 26, 6, Invaders(0x762C)},
      {10, 26, 3, Invaders(0x762C)},
      {11, 26, 5, Invaders(0x762E)},
      {12, 26, 5, Invaders(0x762E)},
      {16, 12, 7,
       Sjis("　") + Glyph(0x7621) + Sjis("　矢印キー（または、[Z][X]キー）で、左右に動かせます。")},
      {17, 26, 7, Sjis("弾はスペースキーで発射します。")},
      {19, 10, 7, Sjis("ゲーム速度は、ゲームスタート後に[+][-]キーで調整しましょう。")},
      {20, 12, 7, Sjis("（最近のマシンは速すぎるので、[-] キーで遅くしましょう）")},
      {22, 16, 30, Sjis("今、スペースキーを押すと、ゲームが始まりますよ！")},
      {23, 22, 5, Sjis("（それ以外のキーを押すと、終了します）")},
  };
  return lines;
}

bool ShowsPanel(const Rig& rig, const std::string& score, const std::string& hi_score) {
  const std::string left = Sjis("ＳＣＯＲＥ   ") + score;
  const std::string right = Sjis("ＨＩ　ＳＣＯＲＥ   ") + hi_score;
  return ScreenBytes(rig.console, 1, 3, 18) == left && ColourRun(rig.console, 1, 3, 18, 3) &&
         ScreenBytes(rig.console, 1, 30, 24) == right && ColourRun(rig.console, 1, 30, 24, 5);
}

TEST(TitleScreen, ShowsThePanelAndEveryLineAtItsPlace) {
  Rig rig;
  rig.game.Speed = 5;
  rig.game.Score = 0;
  rig.game.HiScore = 2000;
  rig.TypeAt(kLate, ' ');
  EXPECT_EQ(TitleScreen(rig.console, rig.game), Sequence::GameStart);

  EXPECT_TRUE(ShowsPanel(rig, "00000", "02000"));
  for (const ShownLine& line : TitleLines()) {
    const int width = static_cast<int>(line.text.size());
    EXPECT_EQ(ScreenBytes(rig.console, line.row, line.column, width), line.text) << line.row;
    EXPECT_TRUE(ColourRun(rig.console, line.row, line.column, width, line.colour)) << line.row;
    EXPECT_EQ(rig.console.Cell(line.row, line.column - 1).kind, CellKind::Blank) << line.row;
    EXPECT_EQ(rig.console.Cell(line.row, line.column + width).kind, CellKind::Blank) << line.row;
  }
  for (const int row : {2, 4, 5, 7, 13, 14, 15, 18, 21, 24, 25})
    EXPECT_TRUE(RowEmpty(rig.console, row)) << row;

  // One colour setting serves rows 11 and 12, and one rows 16 to 20.
  const std::vector<std::string> colours = rig.Ops("SetColour");
  const std::vector<std::string> expected = {
      "SetColour 3", "SetColour 5", "SetColour 2", "SetColour 15", "SetColour 4", "SetColour 6",
      "SetColour 3", "SetColour 5", "SetColour 7", "SetColour 30", "SetColour 5"};
  EXPECT_EQ(colours, expected);
  // The two toned lines are typed out, 16 and 24 steps, each with the Speed delay.
  EXPECT_EQ(rig.Ops("Tone"), std::vector<std::string>(40, "Tone 500 0.25"));
  EXPECT_EQ(rig.Ops("CountDelay"), std::vector<std::string>(40, "CountDelay 3500"));
  EXPECT_EQ(rig.Count("Beep"), 0);
  EXPECT_EQ(rig.game.SkipFlag, 0);
}

TEST(TitleScreen, AfterAGameShowsItsScoreAndTheHighScore) {
  Rig rig;
  rig.game.Score = 123456;
  rig.game.HiScore = 4570;
  rig.game.SkipFlag = 1;  // left from a skipped game-over line: the title starts afresh
  rig.TypeAt(kLate, ' ');
  EXPECT_EQ(TitleScreen(rig.console, rig.game), Sequence::GameStart);
  EXPECT_TRUE(ShowsPanel(rig, "12345", "04570"));
  EXPECT_EQ(rig.Count("PrintText"), 4 + kTitleSteps);
}

TEST(TitleScreen, SpaceDuringTheFirstLineSkipsTheWholeTitle) {
  Rig rig;
  rig.TypeAt(2000, ' ');  // read after the second character
  EXPECT_EQ(TitleScreen(rig.console, rig.game), Sequence::GameStart);
  EXPECT_TRUE(ShowsPanel(rig, "00000", "00000"));
  EXPECT_EQ(ScreenBytes(rig.console, 3, 28, 6), Sjis("ＺＯ") + std::string(2, '\0'));
  for (int row = 4; row <= 25; ++row) EXPECT_TRUE(RowEmpty(rig.console, row)) << row;
  EXPECT_EQ(rig.Count("Tone"), 0);
  EXPECT_EQ(rig.game.SkipFlag, 1);
  // The flush still runs; the key wait then hands over on its first pass.
  EXPECT_EQ(rig.console.Now(), (2 + 101 + 1) * kReadKeyCost);
}

TEST(TitleScreen, KeysThatEndTheProgramOrAreLost) {
  const struct {
    const char* what;
    int64_t at_us;
    uint8_t key;
    bool ends, beep;
    int title_prints;  // title characters written before the end
  } cases[] = {
      // Typed before the title begins: read after the first character.
      {"return typed ahead", 0, kKeyReturn, true, false, 1},
      {"return in a tone-0 line", 250'000, kKeyReturn, true, false, -1},
      {"other key typed ahead is lost", 0, 'a', false, false, kTitleSteps},
      {"other key after the title", kLate, 'a', true, true, kTitleSteps},
      {"return after the title", kLate, kKeyReturn, true, true, kTitleSteps},
      {"esc after the title", kLate, kKeyEsc, true, true, kTitleSteps},
  };
  for (const auto& c : cases) {
    StartedGame started;
    Rig& rig = started.rig;
    rig.trace.str("");
    rig.TypeAt(c.at_us, c.key);
    if (!c.ends) rig.TypeAt(kLate, ' ');
    bool ended =
        rig.Ends([&] { EXPECT_EQ(TitleScreen(rig.console, rig.game), Sequence::GameStart); });
    EXPECT_EQ(ended, c.ends) << c.what;
    EXPECT_EQ(rig.Count("Beep"), c.beep ? 1 : 0) << c.what;
    const int prints = rig.Count("PrintText") - 4;  // the panel's four
    if (c.title_prints >= 0) {
      EXPECT_EQ(prints, c.title_prints) << c.what;
    } else {
      // Inside the invader rows, which have no tone.
      EXPECT_GT(prints, 12 + 16) << c.what;
      EXPECT_LE(prints, 12 + 16 + 15 * 5) << c.what;
    }
    if (ended) {
      const std::vector<std::string> ops = rig.Ops();
      ASSERT_GE(ops.size(), 3u);
      // The end: (beep,) clear the screen, the patterns back, Speed saved, EndProgram.
      const size_t clear = ops.size() - 1 - 48 - 6;
      EXPECT_EQ(ops[clear], "ClearScreen") << c.what;
      if (c.beep) {
        EXPECT_EQ(ops[clear - 1], "Beep") << c.what;
      }
      EXPECT_EQ(ops.back(), "EndProgram") << c.what;
      EXPECT_TRUE(rig.UserPatternsBack()) << c.what;
      EXPECT_EQ(started.File("INV.SPD"), " 5        ") << c.what;
      for (int row = 1; row <= kRows; ++row) EXPECT_TRUE(RowEmpty(rig.console, row)) << c.what;
    }
  }
}

// Keys that arrive during the last step of the title are flushed before the key wait, so
// they neither end the program nor start a game.
TEST(TitleScreen, KeysLeftWhenTheTitleIsDoneAreFlushed) {
  int64_t last_print = 0;
  {
    Rig dry;
    dry.TypeAt(kLate, ' ');
    TitleScreen(dry.console, dry.game);
    last_print = dry.TimeOf("PrintText", 4 + kTitleSteps - 1);
  }
  Rig rig;
  for (int i = 0; i < 10; ++i) rig.TypeAt(last_print, 'q');
  rig.TypeAt(kLate, ' ');
  EXPECT_EQ(TitleScreen(rig.console, rig.game), Sequence::GameStart);
  EXPECT_EQ(rig.Count("Beep"), 0);
  EXPECT_EQ(rig.Count("ReadKey"), 11);  // one by the last step, nine by the flush, the space
  EXPECT_GE(rig.console.Now(), kLate);
}

TEST(GameStart, ReadyLineResetsAndPause) {
  Rig rig;
  rig.game.Speed = 2;
  rig.game.Score = 4410;
  rig.game.HiScore = 5000;
  rig.game.WaveRow = 9;
  rig.game.MarchToneIndex = 3;
  EXPECT_EQ(GameStart(rig.console, rig.game), Sequence::SetUpWave);
  EXPECT_EQ(ScreenBytes(rig.console, 10, 24, 32), Sjis("ＰＬＡＹＥＲ　１　　ＲＥＡＤＹ！"));
  EXPECT_TRUE(ColourRun(rig.console, 10, 24, 32, 3));
  EXPECT_EQ(rig.Ops("Tone"), std::vector<std::string>(16, "Tone 3300 0.25"));
  EXPECT_EQ(rig.Ops("CountDelay"), std::vector<std::string>(16, "CountDelay 1400"));
  EXPECT_EQ(rig.Ops().front(), "ClearScreen");
  EXPECT_EQ(rig.Ops().back(), "Pause 1");
  EXPECT_EQ(rig.game.Score, 0);
  EXPECT_EQ(rig.game.WaveRow, 1);
  EXPECT_EQ(rig.game.MarchToneIndex, 0);
  EXPECT_EQ(rig.game.SkipFlag, 0);
  EXPECT_EQ(rig.game.Speed, 2);
  EXPECT_EQ(rig.game.HiScore, 5000);
}

TEST(GameStart, SkippedTitleShowsNoReadyLine) {
  Rig rig;
  rig.game.SkipFlag = 1;
  EXPECT_EQ(GameStart(rig.console, rig.game), Sequence::SetUpWave);
  EXPECT_EQ(rig.Count("PrintText"), 0);
  for (int row = 1; row <= kRows; ++row) EXPECT_TRUE(RowEmpty(rig.console, row));
  EXPECT_EQ(rig.game.SkipFlag, 0);
  EXPECT_EQ(rig.Ops().back(), "Pause 1");
}

TEST(GameStart, SpaceStopsTheReadyLineAndTheGameStarts) {
  Rig rig;
  rig.game.Speed = 1;
  rig.TypeAt(1, ' ');
  EXPECT_EQ(GameStart(rig.console, rig.game), Sequence::SetUpWave);
  EXPECT_EQ(rig.Count("PrintText"), 1);
  EXPECT_EQ(rig.game.SkipFlag, 0);
}

TEST(GameStart, ReturnDuringTheReadyLineEnds) {
  StartedGame started;
  Rig& rig = started.rig;
  rig.TypeAt(30'000, kKeyReturn);
  EXPECT_TRUE(rig.Ends([&] { GameStart(rig.console, rig.game); }));
  EXPECT_EQ(rig.Count("Beep"), 0);
  EXPECT_EQ(rig.Count("Pause"), 0);
  EXPECT_TRUE(rig.UserPatternsBack());
  EXPECT_EQ(started.File("INV.SPD"), " 5        ");
}

}  // namespace
}  // namespace gulborin::testing
