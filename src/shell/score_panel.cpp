// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/score_panel.h"

#include "console/machine/shift_jis.h"

namespace gulborin {

std::string ScoreFieldText(int32_t value) {
  // The original cuts the field from the number's text after its sign position, so a
  // number of six or more digits shows its first five, and a negative one has no sign.
  const std::string digits = NumberText(value).substr(1, 5);
  const std::string padded = "00000" + digits;
  return padded.substr(padded.size() - 5);
}

void DrawScore(Console& console, const Game& game) {
  static const std::string kLabel = Sjis("ＳＣＯＲＥ   ");
  console.SetColour(3);
  console.Locate(1, 3);
  console.PrintText(kLabel);
  console.PrintText(ScoreFieldText(game.Score));
}

void DrawHiScore(Console& console, const Game& game) {
  static const std::string kLabel = Sjis("ＨＩ　ＳＣＯＲＥ   ");
  console.SetColour(5);
  console.Locate(1, 30);
  console.PrintText(kLabel);
  console.PrintText(ScoreFieldText(game.HiScore));
}

}  // namespace gulborin
