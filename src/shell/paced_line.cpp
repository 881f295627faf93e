// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/paced_line.h"

#include "shell/start_up.h"

namespace gulborin {

void PacedLine(Console& console, Game& game, std::string_view text, int row, int tone) {
  const int width = static_cast<int>(text.size());
  console.Locate(row, 40 - 2 * (width / 4));
  // Two bytes a step: a line of odd width never writes its last byte.
  for (int i = 1; i <= width / 2; ++i) {
    if (game.SkipFlag == 1) return;
    console.PrintText(text.substr(static_cast<size_t>(2 * (i - 1)), 2));
    if (tone > 0) console.Tone(tone, 0.25);
    if (tone != 0) {
      // The original multiplies in 32 bits, which a large saved Speed overflows; the count
      // is taken in 64 bits so that a larger Speed always gives a slower line.
      const int64_t count = int64_t{game.Speed} * 700;
      if (count >= 1) console.CountDelay(count);
    }
    const int key = console.ReadKey();
    if (key == kKeyReturn) {
      console.ClearScreen();
      Shutdown(console, game);
    }
    if (key == ' ') {
      game.SkipFlag = 1;
      return;
    }
  }
}

}  // namespace gulborin
