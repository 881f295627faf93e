// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal's picture: the glyph stand-ins, the cells built from the console's text and
// graphics, and the bytes that change one picture into the next.
#include "console/terminal/terminal_screen.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "console/headless/headless_host.h"
#include "console/formats/picture.h"
#include "console/machine/shift_jis.h"
#include "console/terminal/capabilities.h"
#include "console/terminal/stand_ins.h"
#include "glyphs/glyph_set.h"

namespace gulborin {
namespace {

// Decodes by the lead byte alone, so the input must be well-formed UTF-8. The lead byte gives the
// length n, and the mask 0x7F >> n removes its length bits. Each following byte adds six bits. For
// E2 96 9F, n is 3 and the lead leaves 2; adding 0x16 gives 0x96, then adding 0x1F gives U+259F.
std::vector<char32_t> CodePoints(std::string_view utf8) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (int k = 1; k < n; ++k) cp = cp << 6 | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    out.push_back(cp);
    i += static_cast<size_t>(n);
  }
  return out;
}

// Block characters that some East Asian terminals draw two columns wide. The quadrants from U+2596
// to U+259F and the braille patterns lie outside both ranges, which leaves them for the wide table
// to use.
bool EastAsianAmbiguousBlock(char32_t cp) {
  return (cp >= 0x2580 && cp <= 0x258F) || (cp >= 0x2592 && cp <= 0x2595);
}

TEST(StandIns, OnePerShownGlyphAllDistinctAndNoneACharacterTheGameCanPrint) {
  // The glyphs that need a stand-in are exactly those with a pattern in the game's table.
  std::set<uint16_t> shown;
  for (int n = 0; n < 47; ++n) {
    bool lit = false;
    // Each glyph takes 17 entries, and r starts at 1 to pass over the first of them. For n = 1
    // this reads entries 18 to 33. One nonzero entry is enough to count the glyph as lit.
    for (int r = 1; r <= 16; ++r) lit = lit || GlyphTable[static_cast<size_t>(n * 17 + r)] != 0;
    if (lit) shown.insert(static_cast<uint16_t>(kFirstUserGlyph + n));
  }
  std::set<uint16_t> covered;
  for (const StandIn& s : StandIns()) covered.insert(s.jis);
  EXPECT_EQ(covered, shown);
  EXPECT_EQ(covered.size(), 26u);
  EXPECT_EQ(FindStandIn(0x7627), nullptr) << "a blank pattern has none";

  // Every character a text of the game can hold: JIS X 0208 and the half-width set.
  std::set<char32_t> printable;
  for (int hi = 0x21; hi <= 0x7E; ++hi) {
    for (int lo = 0x21; lo <= 0x7E; ++lo) {
      // The two bytes run over the 94 by 94 grid, and 0x30 with 0x21 makes 0x3021. A result of 0
      // means that the code has no character, so it is left out of the set.
      const char32_t cp = JisToUnicode(static_cast<uint16_t>(hi << 8 | lo));
      if (cp != 0) printable.insert(cp);
    }
  }
  for (int b = 0; b < 256; ++b) {
    const char32_t cp = HalfWidthToUnicode(static_cast<uint8_t>(b));
    if (cp != 0) printable.insert(cp);
  }
  ASSERT_GT(printable.size(), 6000u);

  for (const bool wide_table : {false, true}) {
    SCOPED_TRACE(wide_table ? "table for ambiguous-wide terminals" : "table");
    // A fresh set for each table: a text may serve in both tables, but within one table two glyphs
    // must not look alike.
    std::set<std::string_view> seen;
    for (const StandIn& s : StandIns()) {
      const std::string_view text = wide_table ? s.utf8_wide : s.utf8;
      SCOPED_TRACE(std::to_string(s.jis));
      EXPECT_TRUE(seen.insert(text).second) << "used twice: " << text;
      const auto cps = CodePoints(text);
      ASSERT_EQ(cps.size(), 2u) << text;
      for (const char32_t cp : cps) {
        // Block elements, quadrants and braille: one column wide.
        EXPECT_TRUE((cp >= 0x2580 && cp <= 0x259F) || (cp >= 0x2800 && cp <= 0x28FF)) << text;
        EXPECT_EQ(printable.count(cp), 0u) << text << " could be the game's own text";
        if (wide_table) {
          EXPECT_FALSE(EastAsianAmbiguousBlock(cp)) << text;
        }
      }
    }
  }
}

// The bytes a cell sends. A cell of length 0, the second half of a wide character, gives an empty
// string, which differs from the " " of a blank.
std::string Text(const TermCell& cell) { return std::string(cell.text.data(), cell.length); }

class TerminalPicture : public ::testing::Test {
 protected:
  HeadlessHost host{HeadlessOptions{}};
  Console console{host, ConsoleConfig{}};
  TerminalScreen screen;
  FrameBuilder frames;
  TermFrame frame;

  void Build(int64_t at_us = 0) { screen.Build(frames.Build(console, at_us, true), frame); }

  // Takes the console's row and column, which count from 1, while the frame's arrays count from 0.
  const TermCell& At(int row, int column) const { return frame.cells[row - 1][column - 1]; }
  // The colour is 0 to 7, plus 8 for reversed and 16 for blinking. The text is Shift-JIS bytes, so
  // Japanese literals go through Sjis first. Colour and position are set before printing because
  // PrintText uses whatever is current.
  void Print(int row, int column, int colour, std::string_view sjis) {
    console.SetColour(colour);
    console.Locate(row, column);
    console.PrintText(sjis);
  }
};

TEST_F(TerminalPicture, TextAndGlyphsOverTheGraphicsPlane) {
  console.DrawBox(0, 0, 639, 15, 1, true);     // row 1 blue
  console.DrawBox(0, 376, 639, 399, 3, true);  // cyan from the middle of row 24
  Print(1, 3, 7, "A");
  Print(5, 10, 4, Glyph(0x762A));      // a red invader on black
  Print(6, 10, 2 + 8, Glyph(0x7621));  // a green reversed cannon
  Print(7, 10, 7, Sjis("漢★"));        // wide, and ambiguous
  Print(25, 1, 7, Sjis("　") + " ");   // spaces over cyan
  Print(8, 10, 5, Glyph(0x7650));      // a code that is never shown
  Build();

  EXPECT_EQ(Text(At(1, 1)), " ");
  EXPECT_EQ(At(1, 1).bg, 1) << "a blank shows the blue strip";
  EXPECT_EQ(Text(At(1, 3)), "A");
  EXPECT_EQ(At(1, 3).fg, 7);
  EXPECT_EQ(At(1, 3).bg, 1) << "a character over the strip";

  EXPECT_EQ(Text(At(5, 10)) + Text(At(5, 11)), FindStandIn(0x762A)->utf8);
  EXPECT_EQ(At(5, 10).fg, 4);
  EXPECT_EQ(At(5, 11).fg, 4);
  EXPECT_EQ(At(5, 10).bg, 0);
  EXPECT_TRUE(At(6, 10).reverse);
  EXPECT_EQ(At(6, 10).fg, 2);

  EXPECT_EQ(Text(At(7, 10)), "漢");
  EXPECT_EQ(At(7, 11).length, 0) << "covered by the wide character";
  EXPECT_EQ(Text(At(7, 12)), "★");
  EXPECT_TRUE(At(7, 12).unsure_width);
  EXPECT_EQ(Text(At(7, 13)), " ") << "the star takes one column in most terminals";

  EXPECT_EQ(Text(At(8, 10)) + Text(At(8, 11)), "  ");

  // Row 24 is half black, half cyan: a block element shows the split.
  const TermCell& split = At(24, 40);
  const bool lower_cyan = Text(split) == "▄" && split.fg == 3 && split.bg == 0;
  const bool upper_black = Text(split) == "▀" && split.fg == 0 && split.bg == 3;
  EXPECT_TRUE(lower_cyan || upper_black) << Text(split) << int{split.fg} << int{split.bg};
  // The spaces on row 25 show the cyan beneath, as a blank would.
  EXPECT_EQ(At(25, 1).bg, 3);
  EXPECT_EQ(At(25, 2).bg, 3);
  EXPECT_EQ(At(25, 3).bg, 3);
  EXPECT_FALSE(frame.blinking);

  // With ambiguous characters two columns wide: the star covers its second cell, and no
  // block element is used.
  screen.SetAmbiguousWide(true);
  Build();
  EXPECT_EQ(At(7, 13).length, 0);
  EXPECT_EQ(Text(At(24, 40)), " ");
  EXPECT_EQ(Text(At(5, 10)) + Text(At(5, 11)), FindStandIn(0x762A)->utf8_wide);
}

TEST_F(TerminalPicture, BackdropAndBlink) {
  Print(22, 10, 6 + 8 + 16, "AB");              // yellow, reversed, blinking
  Print(23, 10, 7 + 16, "C");                   // white, blinking
  console.SetBackdrop(4);                       // colour 0 shows red
  const int64_t hidden_at = kBlinkCycleUs - 1;  // the last quarter of a cycle
  struct Phase {
    int64_t at;
    std::string text22, text23;
  };
  for (const Phase& p : {Phase{0, "A", "C"}, Phase{hidden_at, " ", " "}}) {
    SCOPED_TRACE(p.at);
    Build(p.at);
    EXPECT_TRUE(frame.blinking);
    EXPECT_EQ(Text(At(22, 10)), p.text22);
    EXPECT_TRUE(At(22, 10).reverse) << "hidden, a reversed cell is a solid block";
    EXPECT_EQ(Text(At(23, 10)), p.text23);
    EXPECT_EQ(At(23, 10).bg, 4);
    EXPECT_EQ(At(1, 1).bg, 4) << "the backdrop behind a blank";
  }
}

TEST_F(TerminalPicture, WideCharactersAndGlyphsTakeTheGroundBeneathThem) {
  // A full-width character and a glyph on a strip of every plane colour: each of their
  // cells has that colour behind it (two cells' dots of one colour are 256).
  for (int c = 0; c < 8; ++c) {
    const int row = 2 + c;
    console.DrawBox(0, (row - 1) * 16, 639, row * 16 - 1, c, true);
    Print(row, 10, c == 7 ? 0 : 7, Sjis("Ａ"));
    Print(row, 20, c == 4 ? 2 : 4, Glyph(0x762A));
  }
  // The cannon's destruction: the plane's black shows red.
  Print(15, 10, 7, Sjis("ＳＣＯＲＥ"));
  Print(16, 30, 6, Glyph(0x762C));
  for (const int backdrop : {0, 4}) {
    console.SetBackdrop(backdrop);
    Build();
    for (int c = 0; c < 8; ++c) {
      const int row = 2 + c;
      SCOPED_TRACE("colour " + std::to_string(c) + ", backdrop " + std::to_string(backdrop));
      const int ground = c == 0 ? backdrop : c;
      EXPECT_EQ(Text(At(row, 10)), "Ａ");
      EXPECT_EQ(At(row, 10).bg, ground);
      EXPECT_EQ(At(row, 20).bg, ground);
      EXPECT_EQ(At(row, 21).bg, ground);
    }
    for (int column = 10; column < 20; column += 2) EXPECT_EQ(At(15, column).bg, backdrop);
    EXPECT_EQ(At(16, 30).bg, backdrop);
    EXPECT_EQ(At(16, 31).bg, backdrop);
  }
}

TEST_F(TerminalPicture, APlaneChangedBeneathTextIsSeenThoughThePictureIsNot) {
  // A reversed space covers every dot of its cell: the picture stays the same when the
  // plane beneath changes, but the cell's ground is the plane's.
  Print(3, 10, 7 + 8, " ");
  Build();
  EXPECT_EQ(At(3, 10).bg, 0);
  console.DrawBox(72, 32, 79, 47, 2, true);
  Build();
  EXPECT_EQ(At(3, 10).bg, 2);
  // Frames that went by unbuilt: what changed meanwhile is not lost.
  console.DrawBox(72, 32, 79, 47, 5, true);
  screen.Skipped(frames.Build(console, 0, true));
  Build();
  EXPECT_EQ(At(3, 10).bg, 5);
}

TEST(TerminalNote, WhiteOnBlueCentredOnTheNinthRowAtTheOffsets) {
  FrameBuilder frames;
  std::string out;
  AppendNote(frames.note(), 0, 0, out);
  EXPECT_EQ(out, "") << "no note";
  const struct {
    const char* text;
    int row_offset, column_offset;
    const char* bytes;
  } cases[] = {
      {"PAUSED", 0, 0, "\x1b[9;37H\x1b[0;37;44m PAUSED \x1b[0m"},
      {"VOLUME 100", 3, 5, "\x1b[12;40H\x1b[0;37;44m VOLUME 100 \x1b[0m"},
      // Several lines: one a row, each as wide as the widest, the middle one on the ninth.
      {"PAUSED\nFire  space\nEnd  RETURN", 0, 0,
       "\x1b[8;34H\x1b[0;37;44m PAUSED      \x1b[0m"
       "\x1b[9;34H\x1b[0;37;44m Fire  space \x1b[0m"
       "\x1b[10;34H\x1b[0;37;44m End  RETURN \x1b[0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    frames.SetNote(c.text);
    out.clear();
    AppendNote(frames.note(), c.row_offset, c.column_offset, out);
    EXPECT_EQ(out, c.bytes);
  }
}

// Every cell a half-width blank, as a cleared screen.
TermFrame BlankFrame() {
  TermFrame frame;
  for (auto& row : frame.cells)
    for (auto& cell : row) {
      // Only the text is set. The colours keep the defaults of TermCell, which the encoder writes
      // as 37;40, white on black.
      cell.text[0] = ' ';
      cell.length = 1;
    }
  return frame;
}

// The game's numbers have blue as 1 and red as 4, while ANSI has red as 1 and blue as 4, so the
// encoder swaps these two bits. Blue on red, 1 on 4, becomes 34;41, and yellow, 6, becomes 33.
// Cells that are still spaces must be sent too when only their colours differ.
TEST(EncodeFrame, ColoursAsTheTerminalsEightOrTheMachinesExactOnes) {
  const TermFrame a = BlankFrame();
  TermFrame b = a;
  b.cells[0][0].fg = 1;  // blue on red
  b.cells[0][0].bg = 4;
  b.cells[0][1].fg = 6;  // yellow on white, reversed
  b.cells[0][1].bg = 7;
  b.cells[0][1].reverse = true;
  struct Case {
    ColourDepth depth;
    std::string first, second;
  };
  for (const Case& c : {Case{ColourDepth::Ansi, "\x1b[0;34;41m ", "\x1b[0;33;47;7m "},
                        Case{ColourDepth::TrueColour, "\x1b[0;38;2;0;0;255;48;2;255;0;0m ",
                             "\x1b[0;38;2;255;255;0;48;2;255;255;255;7m "}}) {
    std::string out;
    ASSERT_TRUE(EncodeFrame(a, b, false, 0, 0, out, c.depth));
    // The cells are neighbours, so one cursor move serves both. Mode 2026 brackets the update so
    // that a terminal that knows it shows the change in one piece, and the reset keeps the last
    // colours from leaking into later output.
    EXPECT_EQ(out, "\x1b[?2026h\x1b[1;1H" + c.first + c.second + "\x1b[0m\x1b[?2026l");
  }
}

TEST(TerminalCapabilities, WhereTheGameCannotBeShownAndWhatToDo) {
  struct Case {
    const char* name;
    // Filled by position: TERM comes first, LC_ALL third, LC_CTYPE fourth and LANG fifth. The last
    // is the character set in force, empty when the locale is not installed.
    TerminalEnvironment env;
    std::string says;  // a part of the message; empty: the game can be shown
  };
  const std::string utf8 = "UTF-8";
  // The first variable set among LC_ALL, LC_CTYPE and LANG decides, and the advice must name that
  // one, since changing LANG does nothing under LC_ALL. With no character set known, the locale's
  // name decides: ja_JP.UTF-8 passes and xx_YY does not.
  const std::vector<Case> cases = {
      {"xterm in a UTF-8 locale", {"xterm-256color", "", "", "", "C.UTF-8", utf8}, ""},
      {"tmux", {"tmux-256color", "", "", "", "en_US.UTF-8", utf8}, ""},
      {"VTE is not a DEC terminal", {"vte-256color", "", "", "", "C.UTF-8", utf8}, ""},
      {"a UTF-8 locale not installed", {"xterm", "", "", "", "ja_JP.UTF-8", ""}, ""},
      {"the Linux console", {"linux", "", "", "", "C.UTF-8", utf8}, "fbterm with TERM=fbterm"},
      {"a DEC terminal", {"vt100", "", "", "", "C.UTF-8", utf8}, "TERM=vt100 cannot show"},
      {"vt220", {"vt220", "", "", "", "C.UTF-8", utf8}, "--console window"},
      {"dumb", {"dumb", "", "", "", "C.UTF-8", utf8}, "TERM=dumb cannot show"},
      {"no TERM", {"", "", "", "", "C.UTF-8", utf8}, "TERM is not set"},
      {"LANG=C", {"xterm", "", "", "", "C", "ANSI_X3.4-1968"}, "set LANG to a UTF-8 locale"},
      {"nothing set", {"xterm", "", "", "", "", "ANSI_X3.4-1968"}, "LANG=C.UTF-8"},
      {"LC_ALL overrides LANG",
       {"xterm", "", "C", "", "en_US.UTF-8", "ANSI_X3.4-1968"},
       "LC_ALL=C is not a UTF-8 locale and overrides LANG=en_US.UTF-8; unset LC_ALL"},
      {"LC_ALL=C and LANG=C",
       {"xterm", "", "C", "", "C", "ANSI_X3.4-1968"},
       "set LC_ALL to a UTF-8 locale, e.g. LC_ALL=C.UTF-8"},
      {"LC_CTYPE overrides LANG",
       {"xterm", "", "", "POSIX", "C.UTF-8", "ANSI_X3.4-1968"},
       "LC_CTYPE=POSIX is not a UTF-8 locale and overrides LANG=C.UTF-8; unset LC_CTYPE"},
      {"LC_ALL over LC_CTYPE", {"xterm", "", "C.UTF-8", "C", "C", utf8}, ""},
      {"a Latin-1 locale",
       {"xterm", "", "", "", "de_DE.ISO-8859-1", "ISO-8859-1"},
       "LANG=de_DE.ISO-8859-1 is not a UTF-8 locale"},
      {"not installed, not UTF-8", {"xterm", "", "", "", "xx_YY", ""}, "is not an installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string why = CannotShowGame(c.env);
    if (c.says.empty()) {
      EXPECT_EQ(why, "");
    } else {
      EXPECT_NE(why.find(c.says), std::string::npos) << why;
      EXPECT_EQ(why.find('\n'), std::string::npos) << "one line";
    }
  }
}

// Only the words truecolor and 24bit count, in upper or lower case. Any other value tried here,
// such as 256 or yes, falls back to the eight ANSI colours, which need less of the terminal.
TEST(TerminalCapabilities, TrueColourWhereTheTerminalSaysSo) {
  for (const auto& [colorterm, depth] :
       std::vector<std::pair<std::string, ColourDepth>>{{"truecolor", ColourDepth::TrueColour},
                                                        {"24bit", ColourDepth::TrueColour},
                                                        {"TrueColor", ColourDepth::TrueColour},
                                                        {"", ColourDepth::Ansi},
                                                        {"256", ColourDepth::Ansi},
                                                        {"yes", ColourDepth::Ansi}}) {
    TerminalEnvironment env;
    env.colorterm = colorterm;
    EXPECT_EQ(ColourDepthOf(env), depth) << colorterm;
  }
}

TEST(TerminalCapabilities, MessagesWrapToTheTerminalsWidth) {
  struct Case {
    std::string text;
    int columns;
    std::vector<std::string> lines;
  };
  // Words are packed while they fit: at width 7 "one two" fills the line exactly. A word longer
  // than the width is cut, so at width 3 "three" becomes "thr" and "ee". Runs of spaces shrink to
  // one, a width of 0 acts as 1, and empty text gives no lines.
  const std::vector<Case> cases = {
      {"one two three", 80, {"one two three"}},
      {"one two three", 7, {"one two", "three"}},
      {"one two three", 3, {"one", "two", "thr", "ee"}},
      {"  spaced   out  ", 20, {"spaced out"}},
      {"abcdefgh", 0, {"a", "b", "c", "d", "e", "f", "g", "h"}},
      {"", 10, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(WrapText(c.text, c.columns), c.lines) << c.text;

  // The too-small screen: every line within the width, nothing below the last row.
  for (const auto& [columns, rows] : std::vector<std::pair<int, int>>{{40, 25}, {12, 3}}) {
    SCOPED_TRACE(std::to_string(columns) + "x" + std::to_string(rows));
    const std::string out = TooSmallScreen(columns, rows, 80, 25);
    // Searching backwards from position 0 can match only there, so this asks whether the output
    // starts with the given text.
    EXPECT_EQ(out.rfind("\x1b[0m\x1b[2J\x1b[1;1Hgulborin:", 0), 0u) << out;
    // Each line is "ESC [ <row> ;1H <text>".
    int shown = 0;
    // The marker is three characters long, so a line's text starts at at + 3 and runs to the next
    // escape or to the end of the output.
    for (size_t at = out.find(";1H"); at != std::string::npos; at = out.find(";1H", at + 3)) {
      const size_t end = out.find('\x1b', at);
      EXPECT_LE((end == std::string::npos ? out.size() : end) - (at + 3),
                static_cast<size_t>(columns));
      ++shown;
    }
    EXPECT_LE(shown, rows);
  }
  const std::string wide = TooSmallScreen(40, 25, 80, 25);
  EXPECT_NE(wide.find("gulborin: the terminal is 40x25;"), std::string::npos) << wide;
  EXPECT_NE(wide.find("\x1b[2;1H"), std::string::npos) << "wrapped onto a second line";
  EXPECT_NE(wide.find("RETURN to quit."), std::string::npos) << "nothing cut off";
}

TEST(EncodeFrame, SendsOnlyWhatChangedWithAbsoluteMoves) {
  const TermFrame a = BlankFrame();
  TermFrame b = a;
  std::string out;
  // With equal frames not even the synchronising brackets are sent, and the false result tells the
  // caller that there is nothing to write.
  EXPECT_FALSE(EncodeFrame(a, b, false, 0, 0, out));
  EXPECT_EQ(out, "") << "nothing changed, nothing sent";

  // Changes text, length and width flag and leaves the colours alone. The length counts bytes, not
  // columns: 3 for a quadrant, 1 for "x".
  auto set = [](TermCell& cell, std::string_view text, bool unsure = false) {
    std::copy(text.begin(), text.end(), cell.text.begin());
    cell.length = static_cast<uint8_t>(text.size());
    cell.unsure_width = unsure;
  };
  set(b.cells[4][9], "▟", true);  // an ambiguous one: the next is placed afresh
  set(b.cells[4][10], "▙", true);
  set(b.cells[4][12], "x");
  set(b.cells[4][13], "y");  // follows on from x without a move
  b.cells[4][13].fg = 1;     // game blue is ANSI 4
  b.cells[4][13].bg = 4;     // game red is ANSI 1
  // The offsets 2 and 3 shift the picture down and right. Cell [4][9] is row 5, column 10, and
  // lands at 7;13. Cell [4][11] is unchanged and skipped, so x needs a move to 7;16. The colours
  // are sent again only at y, where they change.
  ASSERT_TRUE(EncodeFrame(a, b, false, 2, 3, out));
  EXPECT_EQ(out,
            "\x1b[?2026h"
            "\x1b[7;13H\x1b[0;37;40m▟"
            "\x1b[7;14H▙"
            "\x1b[7;16Hx"
            "\x1b[0;34;41my"
            "\x1b[0m\x1b[?2026l");

  out.clear();
  // The third argument forces a full redraw: the screen is cleared and the cells are sent although
  // both frames are the same.
  ASSERT_TRUE(EncodeFrame(a, a, true, 0, 0, out));
  EXPECT_EQ(out.rfind("\x1b[?2026h\x1b[0m\x1b[2J\x1b[1;1H", 0), 0u) << out.substr(0, 40);
  EXPECT_NE(out.find("\x1b[25;1H"), std::string::npos) << "every row placed";
}

}  // namespace
}  // namespace gulborin
