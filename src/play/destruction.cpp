// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/destruction.h"

#include <array>
#include <cmath>
#include <string>

#include "console/machine/shift_jis.h"

namespace gulborin {

void DestroyCannon(Console& console, Game& game) {
  static const std::array<std::string, 3> kBursts = {Glyph(0x7630), Glyph(0x7631), Glyph(0x7632)};
  constexpr int kSteps = 200;

  // Graphics colour 0 shows as red: the whole open field turns red behind the text.
  console.SetBackdrop(4);
  console.SetColour(6);
  for (int step = 1; step <= kSteps; ++step) {
    console.Locate(game.CannonRow, game.CannonCol);
    console.PrintText(kBursts[step % 3]);
    // The rumble draws from the one generator the bombs use too, so it shifts the bomb
    // columns of the next game.
    const double u = console.Random();
    console.Tone(static_cast<int>(std::floor(u * 30)) + 60, 0.2);
  }
  console.Locate(kCannonRow, game.CannonCol);
  console.PrintText(game.FullWidthBlank);
  console.SetBackdrop(0);
}

}  // namespace gulborin
