// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/title_screen.h"

#include <array>
#include <string>

#include "console/machine/shift_jis.h"
#include "shell/paced_line.h"
#include "shell/score_panel.h"
#include "shell/start_up.h"

namespace gulborin {

namespace {

// Eight of one invader glyph with a full-width blank between each two.
std::string InvaderRow(uint16_t glyph) {
  // The first glyph stands outside the loop so that blanks fall only between glyphs: 8 glyphs and
  // 7 blanks make 30 bytes, which PacedLine starts at column 26.
  std::string row = Glyph(glyph);
  for (int i = 1; i < 8; ++i) row += Sjis("　") + Glyph(glyph);
  return row;
}

struct TitleLine {
  int colour;  // set before the line; -1 keeps the colour of the line before
  int row;
  std::string text;
  // With 0 PacedLine leaves out both the tone and the Speed delay; 500 gives both after each two
  // bytes.
  int tone;
};

const std::array<TitleLine, 13>& TitleLines() {
  static const std::array<TitleLine, 13> kLines = {{
      {2, 3, Sjis("ＺＯＢのミニゲームじゃぁ"), 0},
      {15, 6,
       Glyph(0x762A) + Glyph(0x762A) + Sjis("　　ＧＵＬＢＯＲＩＮ　　") + Glyph(0x762A) +
           Glyph(0x762A),
       500},
      {4, 8, InvaderRow(0x762A), 0},
      {6, 9, InvaderRow(0x762C), 0},
      {3, 10, InvaderRow(0x762C), 0},
      {5, 11, InvaderRow(0x762E), 0},
      {-1, 12, InvaderRow(0x762E), 0},
      {7, 16,
       Sjis("　") + Glyph(0x7621) + Sjis("　矢印キー（または、[Z][X]キー）で、左右に動かせます。"),
       0},
      {-1, 17, Sjis("弾はスペースキーで発射します。"), 0},
      {-1, 19, Sjis("ゲーム速度は、ゲームスタート後に[+][-]キーで調整しましょう。"), 0},
      {-1, 20, Sjis("（最近のマシンは速すぎるので、[-] キーで遅くしましょう）"), 0},
      {30, 22, Sjis("今、スペースキーを押すと、ゲームが始まりますよ！"), 500},
      {5, 23, Sjis("（それ以外のキーを押すと、終了します）"), 0},
  }};
  return kLines;
}

}  // namespace

Sequence TitleScreen(Console& console, Game& game) {
  console.ClearScreen();
  // A space during the game-over lines leaves this at 1, which would skip the title and start a
  // game at once.
  game.SkipFlag = 0;
  DrawScore(console, game);
  DrawHiScore(console, game);
  for (const TitleLine& line : TitleLines()) {
    if (line.colour >= 0) console.SetColour(line.colour);
    PacedLine(console, game, line.text, line.row, line.tone);
  }
  // Drops keys left over from the lines, as one other than space would end the program below. A
  // space that PacedLine read lives on in SkipFlag.
  for (int i = 0; i < 101; ++i) console.ReadKey();
  // The key wait spins without any delay: no attract mode, no time-out.
  for (;;) {
    const int key = console.ReadKey();
    if (key == ' ' || game.SkipFlag == 1) return Sequence::GameStart;
    if (key != kNoKey) {
      console.Beep();
      console.ClearScreen();
      Shutdown(console, game);
    }
  }
}

Sequence GameStart(Console& console, Game& game) {
  static const std::string kReady = Sjis("ＰＬＡＹＥＲ　１　　ＲＥＡＤＹ！");
  console.ClearScreen();
  console.SetColour(3);
  // SkipFlag is still 1 after a space during the title lines, and then this line is not written.
  PacedLine(console, game, kReady, 10, 3300);
  game.Score = 0;
  // SetUpWave adds 2 before it places the formation, so the first wave starts at row 3.
  game.WaveRow = 1;
  game.MarchToneIndex = 0;
  // Left at 1, it would suppress the game-over line too.
  game.SkipFlag = 0;
  console.Pause(1);
  return Sequence::SetUpWave;
}

}  // namespace gulborin
