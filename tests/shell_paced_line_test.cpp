// SPDX-License-Identifier: GPL-2.0-or-later
// PacedLine: where a line starts, how many steps it writes, its tones and delays, and the
// keys it reads after every step.
#include <gtest/gtest.h>

#include <string>

#include "shell/paced_line.h"
#include "shell/saved_files.h"
#include "shell_fixture.h"

namespace gulborin {
namespace {

using testing::ReadFile;
using testing::Rig;
using testing::ScreenBytes;
using testing::TempDir;

// A half-width line of any width: "abcdefgh..." so that each written byte can be seen.
std::string HalfWidthLine(int width) {
  std::string text;
  for (int i = 0; i < width; ++i) text += static_cast<char>('a' + i % 26);
  return text;
}

TEST(PacedLine, StartsCentredAndWritesTwoBytesAStep) {
  const struct {
    int width, column, steps;
  } cases[] = {{24, 28, 12}, {32, 24, 16}, {43, 20, 21}, {58, 12, 29}, {60, 10, 30}, {1, 40, 0}};
  for (const auto& c : cases) {
    Rig rig;
    rig.game.Speed = 1;
    const std::string text = HalfWidthLine(c.width);
    PacedLine(rig.console, rig.game, text, 7, 0);
    EXPECT_EQ(rig.Ops("Locate"), std::vector<std::string>{"Locate 7 " + std::to_string(c.column)})
        << c.width;
    EXPECT_EQ(rig.Count("PrintText"), c.steps) << c.width;
    EXPECT_EQ(rig.Count("ReadKey"), 0);  // no key came: the empty reads are not traced
    // An odd width never writes its last byte.
    std::string shown = ScreenBytes(rig.console, 7, c.column, c.width);
    EXPECT_EQ(shown.substr(0, static_cast<size_t>(2 * c.steps)),
              text.substr(0, static_cast<size_t>(2 * c.steps)));
    if (c.width % 2 == 1) {
      EXPECT_EQ(rig.console.Cell(7, c.column + c.width - 1).kind, CellKind::Blank) << c.width;
    }
    // One key read after each step, 1.5 ms apiece, and nothing else takes time.
    EXPECT_EQ(rig.console.Now(), c.steps * kReadKeyCost) << c.width;
  }
}

TEST(PacedLine, FullWidthTextStepsOneCharacterAtATime) {
  Rig rig;
  const std::string text = Sjis("ＰＬＡＹＥＲ　１　　ＲＥＡＤＹ！");
  PacedLine(rig.console, rig.game, text, 10, 0);
  const std::vector<std::string> prints = rig.Ops("PrintText");
  ASSERT_EQ(prints.size(), 16u);
  EXPECT_EQ(prints.front(), "PrintText \"Ｐ\" 0");
  EXPECT_EQ(prints.back(), "PrintText \"！\" 0");
  EXPECT_EQ(ScreenBytes(rig.console, 10, 24, 32), text);
}

TEST(PacedLine, ToneAndCountingDelayFollowEveryStep) {
  const struct {
    int tone;
    int32_t speed;
    int tones;
    std::string delay;  // the CountDelay of each step, empty for none
  } cases[] = {
      {500, 5, 8, "CountDelay 3500"},
      {500, 1, 8, "CountDelay 700"},
      {500, 0, 8, ""},  // paced by its tones only
      {500, -4, 8, ""},
      {0, 5, 0, ""},  // written at once
      {-1, 2, 0, "CountDelay 1400"},
      // The product no longer fits in 32 bits; it must not wrap to a negative count.
      {500, 2147483647, 8, "CountDelay 1503238552900"},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.game.Speed = c.speed;
    PacedLine(rig.console, rig.game, HalfWidthLine(16), 5, c.tone);
    EXPECT_EQ(rig.Count("Tone"), c.tones) << c.tone << " " << c.speed;
    for (const std::string& tone : rig.Ops("Tone")) EXPECT_EQ(tone, "Tone 500 0.25");
    const std::vector<std::string> delays = rig.Ops("CountDelay");
    if (c.delay.empty()) {
      EXPECT_TRUE(delays.empty()) << c.tone << " " << c.speed;
    } else {
      EXPECT_EQ(delays, std::vector<std::string>(8, c.delay)) << c.tone << " " << c.speed;
    }
  }
}

TEST(PacedLine, SpaceSkipsTheRestAndEveryLineAfter) {
  Rig rig;
  // Read after the third step: steps end at 1.5, 3.0 and 4.5 ms.
  rig.TypeAt(4000, ' ');
  PacedLine(rig.console, rig.game, HalfWidthLine(20), 4, 0);
  EXPECT_EQ(rig.game.SkipFlag, 1);
  EXPECT_EQ(rig.Count("PrintText"), 3);
  EXPECT_EQ(ScreenBytes(rig.console, 4, 30, 8), std::string("abcdef\0\0", 8));
  // A line begun while SkipFlag is 1 writes nothing: only the cursor moves.
  PacedLine(rig.console, rig.game, HalfWidthLine(20), 6, 500);
  EXPECT_EQ(rig.Count("PrintText"), 3);
  EXPECT_EQ(rig.Count("Tone"), 0);
  EXPECT_EQ(rig.Ops("Locate").back(), "Locate 6 30");
}

TEST(PacedLine, OtherKeysAreLostOneAStepAndTheRestStayWaiting) {
  Rig rig;
  for (const char ch : std::string("abcde")) rig.TypeAt(0, static_cast<uint8_t>(ch));
  PacedLine(rig.console, rig.game, HalfWidthLine(6), 4, 0);
  EXPECT_EQ(rig.Count("PrintText"), 3);
  EXPECT_EQ(rig.Ops("ReadKey"),
            (std::vector<std::string>{"ReadKey -> \"a\"", "ReadKey -> \"b\"", "ReadKey -> \"c\""}));
  EXPECT_EQ(rig.console.ReadKey(), 'd');
  EXPECT_EQ(rig.console.ReadKey(), 'e');
  EXPECT_EQ(rig.game.SkipFlag, 0);
}

TEST(PacedLine, ReturnEndsTheProgramAtOnceWithoutABeep) {
  for (const int tone : {0, 2000}) {
    TempDir drive;
    Rig rig(drive.path());
    rig.game.Speed = 4;
    rig.TypeAt(2000, kKeyReturn);
    EXPECT_TRUE(rig.Ends([&] { PacedLine(rig.console, rig.game, HalfWidthLine(30), 9, tone); }));
    EXPECT_EQ(rig.Count("PrintText"), tone == 0 ? 2 : 1);
    EXPECT_EQ(rig.Count("Beep"), 0);
    EXPECT_TRUE(testing::RowEmpty(rig.console, 9));  // the screen was cleared
    EXPECT_EQ(rig.Ops().back(), "EndProgram");
    EXPECT_EQ(ReadFile(drive.path() / "INV.SPD"), " 4        ");  // through Shutdown
  }
}

}  // namespace
}  // namespace gulborin
