// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal's picture as a real terminal holds it: full-width text and sprites take the
// ground beneath them (the blue score strip, the red field of the cannon's destruction), in
// the terminal's eight colours or, where it takes 24-bit colour, the machine's exact ones.
#include "tmux_fixture.h"

namespace gulborin::tmux {
namespace {

struct Colours {
  const char* name;
  std::vector<std::string> env;
  std::string blue, red;  // as the pane holds them
};
void PrintTo(const Colours& colours, std::ostream* out) { *out << colours.name; }

class TerminalGround : public TerminalGame, public ::testing::WithParamInterface<Colours> {
 protected:
  TerminalGround() : TerminalGame(Options{.env = GetParam().env}) {}

  // The cells of `text` on a captured row, as the pane holds them.
  std::vector<PaneCell> CellsOf(int row, const std::string& text) {
    const std::vector<std::string> plain = Capture();
    const int column = ColumnOf(plain[row - 1], text);
    std::vector<PaneCell> cells = CaptureCells()[row - 1];
    if (column == 0 || cells.size() < static_cast<size_t>(column)) return {};
    int width = 0;
    for (size_t i = 0; i < text.size();) width += Columns(NextCodePoint(text, i));
    cells.erase(cells.begin(), cells.begin() + column - 1);
    cells.resize(std::min(cells.size(), static_cast<size_t>(width)));
    return cells;
  }
};

TEST_P(TerminalGround, WideTextAndSpritesOnTheScoreStripAndTheRedField) {
  const Colours& colours = GetParam();
  StartGame();
  for (const std::string text : {"ＳＣＯＲＥ", "ＨＩ"}) {
    const std::vector<PaneCell> cells = CellsOf(1, text);
    ASSERT_FALSE(cells.empty()) << Screen();
    for (size_t i = 0; i < cells.size(); ++i)
      EXPECT_EQ(cells[i].bg, colours.blue) << text << " cell " << i;
  }

  // Left alone, the cannon is bombed before long: every invader on the red field.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool red = false;
  while (!red && std::chrono::steady_clock::now() < end) {
    for (const std::string& line : TraceLines()) red = red || line.ends_with(" SetBackdrop 4");
    if (!red) Sleep(50);
  }
  ASSERT_TRUE(red) << "the cannon was never destroyed\n" << Screen();
  Sleep(200);  // drawn within a frame
  const std::vector<std::vector<PaneCell>> pane = CaptureCells();
  int sprites = 0;
  for (int row = 3; row <= 21; ++row) {
    const std::vector<PaneCell>& cells = pane[row - 1];
    for (size_t i = 1; i + 1 < cells.size(); ++i) {
      // A stand-in is made of braille and block characters.
      const char32_t ch = cells[i].ch;
      if (!((ch >= 0x2800 && ch <= 0x28FF) || (ch >= 0x2580 && ch <= 0x259F))) continue;
      ++sprites;
      EXPECT_EQ(cells[i].bg, colours.red) << "row " << row << " column " << i + 1;
    }
  }
  EXPECT_GT(sprites, 20) << "the formation is there\n" << Screen();
  Keys("Escape");
}

INSTANTIATE_TEST_SUITE_P(
    Colours, TerminalGround,
    ::testing::Values(Colours{"Ansi", {}, "ansi:4", "ansi:1"},
                      Colours{"TrueColour", {"COLORTERM=truecolor"}, "rgb:0,0,255", "rgb:255,0,0"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace gulborin::tmux
