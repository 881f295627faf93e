// SPDX-License-Identifier: GPL-2.0-or-later
// The game-over sequence: the line, the quit that ends the program, and the high-score
// rule with its fanfare, message, sweep and save.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>

#include "gulborin.h"
#include "shell/game_over.h"
#include "shell_fixture.h"

namespace gulborin::testing {
namespace {

constexpr int64_t kFlushEnd = 64 * kReadKeyCost;

// A game just ended, on a drive whose INV.SCO holds the high score.
struct Ended : StartedGame {
  Ended(int state, int32_t score, int32_t hi_score)
      : StartedGame({{"INV.SCO", " " + std::to_string(hi_score)}}) {
    rig.trace.str("");
    rig.game.GameState = state;
    rig.game.Score = score;
    rig.game.Speed = 5;
  }
  std::optional<std::string> ScoreFile() const { return File("INV.SCO"); }
};

const std::string& GameOverLine() {
  static const std::string text = Sjis("★★★　ＧＡＭＥ　ＯＶＥＲ　★★★");
  return text;
}

TEST(GameOverSequence, NoNewHighScoreGoesBackToTheTitle) {
  for (const int32_t score : {2000, 1990, 0}) {
    Ended ended(kCannonDestroyed, score, 2000);
    Rig& rig = ended.rig;
    EXPECT_EQ(GameOverSequence(rig.console, rig.game), Sequence::TitleScreen);
    EXPECT_EQ(rig.Ops("Tone"), std::vector<std::string>(17, "Tone 2000 0.25")) << score;
    EXPECT_EQ(rig.Ops("CountDelay"), std::vector<std::string>(17, "CountDelay 3500")) << score;
    EXPECT_EQ(rig.Count("PrintText"), 17) << score;
    EXPECT_EQ(rig.Count("OpenFile"), 0) << score;
    EXPECT_EQ(rig.game.HiScore, 2000);
    EXPECT_EQ(ended.ScoreFile(), " 2000");
    const std::vector<std::string> ops = rig.Ops();
    const std::vector<std::string> tail(ops.end() - 4, ops.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"SetColour 7", "Pause 2", "ClearScreen", "Pause 1"}))
        << score;
  }
}

TEST(GameOverSequence, NewHighScoreFanfareMessageSweepAndSave) {
  Ended ended(kCannonDestroyed, 123456, 2000);
  Rig& rig = ended.rig;
  rig.console.Locate(10, 1);
  rig.console.PrintText(std::string(80, 'Z'));  // the last picture of the game
  rig.trace.str("");
  int64_t first_pause = 0;
  {
    Ended dry(kCannonDestroyed, 123456, 2000);
    GameOverSequence(dry.rig.console, dry.rig.game);
    first_pause = dry.rig.TimeOf("Pause");
  }
  std::string line, panel, message;
  bool line_colour = false, message_colour = false, last_byte_blank = false, left_of_line = false;
  bool looked = false;  // once, in the first wait past the pause's start
  rig.on_wait = [&](const Console& console, int64_t until_us, bool) {
    if (looked || until_us <= first_pause) return;
    looked = true;
    line = ScreenBytes(console, 10, 24, 34);
    line_colour = ColourRun(console, 10, 24, 34, 12);
    left_of_line = ScreenBytes(console, 10, 1, 23) == std::string(23, 'Z') &&
                   ScreenBytes(console, 10, 58, 23) == std::string(23, 'Z');
    panel = ScreenBytes(console, 1, 30, 24);
    message = ScreenBytes(console, 13, 20, 42);
    message_colour = ColourRun(console, 13, 20, 42, 31);
    last_byte_blank = console.Cell(13, 62).kind == CellKind::Blank;
  };
  EXPECT_EQ(GameOverSequence(rig.console, rig.game), Sequence::TitleScreen);

  EXPECT_EQ(line, GameOverLine());
  EXPECT_TRUE(line_colour);
  EXPECT_TRUE(left_of_line);
  // The panel shows the first five digits of the new high score.
  EXPECT_EQ(panel, Sjis("ＨＩ　ＳＣＯＲＥ   ") + "12345");
  EXPECT_EQ(message, Sjis("　あなたの得点は、今までの最高得点です！！"));
  EXPECT_TRUE(message_colour);
  EXPECT_TRUE(last_byte_blank);  // the message's half-width blank is never written
  EXPECT_EQ(rig.game.HiScore, 123456);
  EXPECT_EQ(ended.ScoreFile(), " 123456   ");

  std::vector<std::string> tones(17, "Tone 2000 0.25");
  for (int round = 0; round < 4; ++round)
    for (int hz = 5000; hz >= 200; hz -= 200)
      tones.push_back("Tone " + std::to_string(hz) + " 0.2");
  for (int hz = 100; hz <= 3000; hz += 10) tones.push_back("Tone " + std::to_string(hz) + " 0.2");
  EXPECT_EQ(rig.Ops("Tone"), tones);
  EXPECT_EQ(rig.Count("CountDelay"), 17);  // the message has tone 0: no delay
  EXPECT_EQ(rig.Count("PrintText"), 17 + 2 + 21);

  // The order of everything else; the game-over line's prints, tones and delays are left
  // out, and each run of fanfare or sweep tones stands as one entry.
  std::vector<std::string> order;
  for (const std::string& op : rig.Ops()) {
    std::string entry = op;
    if (op.rfind("PrintText", 0) == 0 || op.rfind("CountDelay", 0) == 0 ||
        op.rfind("ReadKey", 0) == 0 || op == "Tone 2000 0.25") {
      continue;
    }
    if (op.rfind("Tone ", 0) == 0) {
      entry = "Tone ... 0.2";
      if (!order.empty() && order.back() == entry) continue;
    }
    order.push_back(entry);
  }
  const std::vector<std::string> expected = {
      "SetColour 12",
      "Locate 10 24",
      "SetColour 7",
      "Tone ... 0.2",  // falling fanfare
      "SetColour 5",
      "Locate 1 30",  // DrawHiScore
      "SetColour 31",
      "Locate 13 20",
      "SetColour 7",
      "Tone ... 0.2",  // rising sweep
      "SetErrorTrap",
      "OpenFile \"A:\\\\INV.SCO\" -> ok",
      "WriteBytes \" 123456   \" -> ok",
      "CloseFile",
      "ClearErrorTrap",
      "Pause 2",
      "Pause 2",
      "ClearScreen",
      "Pause 1",
  };
  EXPECT_EQ(order, expected);
}

TEST(GameOverSequence, QuitEndsAfterTheLineWithoutComparingScores) {
  Ended ended(kQuit, 9000, 2000);
  Rig& rig = ended.rig;
  EXPECT_TRUE(rig.Ends([&] { GameOverSequence(rig.console, rig.game); }));
  EXPECT_EQ(rig.Ops("Tone"), std::vector<std::string>(17, "Tone 2000 0.25"));
  EXPECT_EQ(rig.Count("PrintText"), 17);
  EXPECT_EQ(rig.game.HiScore, 2000);
  EXPECT_EQ(ended.ScoreFile(), " 2000");
  EXPECT_EQ(ended.File("INV.SPD"), " 5        ");
  EXPECT_EQ(rig.Count("Beep"), 0);
  EXPECT_EQ(rig.Count("Pause"), 0);
  EXPECT_TRUE(rig.UserPatternsBack());
  for (int row = 1; row <= kRows; ++row) EXPECT_TRUE(RowEmpty(rig.console, row));
}

TEST(GameOverSequence, KeysOfTheLastMomentsAreFlushed) {
  Ended ended(kCannonDestroyed, 100, 2000);
  Rig& rig = ended.rig;
  for (const uint8_t key : {uint8_t{' '}, kKeyReturn, uint8_t{'a'}}) rig.TypeAt(0, key);
  rig.TypeAt(kFlushEnd - 1, ' ');  // taken by the last of the 64 reads
  EXPECT_EQ(GameOverSequence(rig.console, rig.game), Sequence::TitleScreen);
  EXPECT_EQ(rig.Count("PrintText"), 17);
  EXPECT_EQ(rig.game.SkipFlag, 0);
}

TEST(GameOverSequence, SpaceDuringTheLineSuppressesTheMessageOnly) {
  Ended ended(kCannonDestroyed, 2500, 2000);
  Rig& rig = ended.rig;
  rig.TypeAt(kFlushEnd + 1, ' ');  // read after the line's first character
  EXPECT_EQ(GameOverSequence(rig.console, rig.game), Sequence::TitleScreen);
  EXPECT_EQ(rig.game.SkipFlag, 1);
  EXPECT_EQ(rig.Ops("PrintText"),
            (std::vector<std::string>{"PrintText \"★\" 0", "PrintText \"ＨＩ　ＳＣＯＲＥ   \" 0",
                                      "PrintText \"02500\" 0"}));
  EXPECT_EQ(rig.Ops("Locate").back(), "Locate 13 20");
  EXPECT_EQ(rig.Count("Tone"), 1 + 100 + 291);
  EXPECT_EQ(rig.game.HiScore, 2500);
  EXPECT_EQ(ended.ScoreFile(), " 2500     ");
}

TEST(GameOverSequence, ReturnDuringTheLineEndsBeforeTheSave) {
  Ended ended(kCannonDestroyed, 2500, 2000);
  Rig& rig = ended.rig;
  rig.TypeAt(kFlushEnd + 1, kKeyReturn);
  EXPECT_TRUE(rig.Ends([&] { GameOverSequence(rig.console, rig.game); }));
  EXPECT_EQ(rig.Count("PrintText"), 1);
  EXPECT_EQ(ended.ScoreFile(), " 2000");
  EXPECT_EQ(rig.Count("Beep"), 0);
  EXPECT_TRUE(rig.UserPatternsBack());
}

// A key pressed during a pause ends it and stays for the title screen; the pauses after it
// end at once.
TEST(GameOverSequence, KeyCutsThePausesShortAndStaysWaiting) {
  Ended ended(kCannonDestroyed, 0, 2000);
  Rig& rig = ended.rig;
  rig.TypeAt(500'000, ' ');
  EXPECT_EQ(GameOverSequence(rig.console, rig.game), Sequence::TitleScreen);
  EXPECT_EQ(rig.console.Now(), 500'000);
  EXPECT_EQ(rig.console.ReadKey(), ' ');
}

// An end the player did not ask for (a closed window, SIGTERM, a hang-up) keeps a score that
// beats the high score from the moment the game is over, the GAME OVER line and the fanfare
// included; RETURN, a quit and a score that beats nothing save none.
TEST(GameOverSequence, AnEndNotAskedForSavesAHighScoreFromTheGameOverOn) {
  // When each part of an uninterrupted sequence begins.
  int64_t line_us = 0, fanfare_us = 0, sweep_us = 0, save_us = 0;
  {
    Ended ended(kCannonDestroyed, 2500, 2000);
    EXPECT_EQ(GameOverSequence(ended.rig.console, ended.rig.game), Sequence::TitleScreen);
    std::istringstream in(ended.rig.trace.str());
    for (std::string line; std::getline(in, line);) {
      const int64_t at = std::stoll(line);
      const std::string op = line.substr(line.find(' ') + 1);
      if (op.starts_with("PrintText") && !line_us) line_us = at;
      if (op.starts_with("Tone 5000") && !fanfare_us) fanfare_us = at;
      if (op.starts_with("Tone 100 ") && !sweep_us) sweep_us = at;
      if (op.starts_with("WriteBytes")) save_us = at;
    }
    ASSERT_TRUE(line_us && fanfare_us > line_us && sweep_us > fanfare_us && save_us > sweep_us);
  }
  enum class End { Asked, Return };
  const struct {
    const char* when;
    int state;
    int32_t score;
    int64_t at_us;
    End end;
    std::string stored;
  } cases[] = {
      {"at the start of the GAME OVER line", kCannonDestroyed, 2500, 0, End::Asked, " 2500     "},
      {"during the GAME OVER line", kCannonDestroyed, 2500, line_us + 1000, End::Asked,
       " 2500     "},
      {"during the fanfare", kCannonDestroyed, 2500, fanfare_us + 1000, End::Asked, " 2500     "},
      {"during the sweep", kCannonDestroyed, 2500, sweep_us + 1000, End::Asked, " 2500     "},
      {"in the pause after the save", kCannonDestroyed, 2500, save_us + 1000, End::Asked,
       " 2500     "},
      {"RETURN during the GAME OVER line", kCannonDestroyed, 2500, line_us + 1000, End::Return,
       " 2000"},
      {"a quit's GAME OVER line", kQuit, 2500, line_us + 1000, End::Asked, " 2000"},
      {"a score equal to the high score", kCannonDestroyed, 2000, line_us + 1000, End::Asked,
       " 2000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    Ended ended(c.state, c.score, 2000);
    Rig& rig = ended.rig;
    if (c.end == End::Return) {
      rig.TypeAt(c.at_us, kKeyReturn);
    } else {
      // The end request arrives in the first wait that runs past the moment.
      rig.on_wait = [&, asked = false](Console& console, int64_t until_us, bool) mutable {
        if (asked || until_us <= c.at_us) return;
        asked = true;
        console.RequestShutdown();
      };
    }
    EXPECT_TRUE(rig.Ends([&] { RunSequences(rig.console, rig.game, Sequence::GameOverSequence); }));
    EXPECT_EQ(ended.ScoreFile(), c.stored);
    // At most one save of the score, and the program's end as ever after it.
    const std::vector<std::string> ops = rig.Ops();
    const auto clear = std::find(ops.begin(), ops.end(), "ClearScreen");
    ASSERT_NE(clear, ops.end());
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "OpenFile \"A:\\\\INV.SCO\" -> ok"),
              c.stored == " 2000" ? 0 : 1);
    EXPECT_EQ(std::count(clear, ops.end(), "OpenFile \"A:\\\\INV.SCO\" -> ok"), 0);
    EXPECT_EQ(std::count(clear, ops.end(), "OpenFile \"A:\\\\INV.SPD\" -> ok"), 1);
    EXPECT_TRUE(rig.UserPatternsBack());
  }
}

}  // namespace
}  // namespace gulborin::testing
