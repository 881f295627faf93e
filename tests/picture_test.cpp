// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/formats/picture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "console/machine/font_rom.h"
#include "console/headless/headless_host.h"
#include "console/machine/shift_jis.h"
#include "temp_dir.h"

namespace gulborin {
namespace {

// Draws text and graphics on a headless console, renders the screen into a Picture of one colour
// number per dot, and compares chosen dots with colours worked out by hand. The fixture owns host,
// console and picture: a test draws on the console, RenderPicture fills the picture for a given
// moment of the blink cycle, and At reads it, so At is only good after a render. The tests after
// those need no console: they check the blink timing, and write a picture as PNG, which a Python
// script takes apart again.
constexpr int64_t kShown = 0;
// Nine tenths of a cycle falls inside the hidden last quarter that the Blink test pins down:
// 1,620,000 us in a cycle of 1,800,000.
constexpr int64_t kHidden = kBlinkCycleUs * 9 / 10;

// A test glyph: the left 8 dots of every row lit, the right 8 unlit.
GlyphRecord LeftHalfLit() {
  GlyphRecord g{};
  g[0] = g[1] = 2;
  // Two bytes come before the rows, so row r has its left byte at 2 + r * 2 and its right byte at
  // 3 + r * 2. The right bytes keep the zero from g{}; the last row uses bytes 32 and 33.
  for (int r = 0; r < 16; ++r) g[2 + r * 2] = 0xFF;
  return g;
}

// A dot of the picture, counted from 0 at the top left, and the colour number it must have.
struct Probe {
  int x, y;
  uint8_t colour;
};

class PictureTest : public ::testing::Test {
 public:
  // The glyph is defined once here, so its pattern has to outlast the ClearScreen between the
  // cases.
  PictureTest() : console(host, ConsoleConfig{}) {
    console.SetScreen();
    console.ClearScreen();
    console.DefineGlyph(0x7621, LeftHalfLit());
  }
  // The picture is stored row by row with no range check here: x must stay below kPlaneWidth and y
  // below kPlaneHeight.
  uint8_t At(int x, int y) const { return picture[static_cast<size_t>(y) * kPlaneWidth + x]; }
  // Green graphics under the first text row.
  void GreenUnderRowOne() { console.DrawBox(0, 0, kPlaneWidth - 1, 15, 2, true); }
  // Prints in text row 1, dots 0 to 15 down. Columns count from 1 and are 8 dots wide, so column
  // 79 starts at x 624. The colour carries the attributes too: 4 is plain, 4 + 8 reversed, 4 + 16
  // blinking, 4 + 24 both.
  void Print(int column, int colour, const std::string& sjis) {
    console.Locate(1, column);
    console.SetColour(colour);
    console.PrintText(sjis);
  }

  // Members are built in the order they are declared, and the console's constructor takes the
  // host, so the host must stay first.
  HeadlessHost host{HeadlessOptions{}};
  Console console;
  Picture picture;
};

TEST_F(PictureTest, TextOverGraphics) {
  // Probes in text row 1: (0,0) is a lit dot of the glyph at column 1, (8,0) an unlit one.
  struct Case {
    const char* what;
    std::function<void(PictureTest&)> draw;
    // The moment handed to RenderPicture, which decides whether blinking text shows.
    int64_t at;
    std::vector<Probe> probes;
  };
  const std::string glyph = Glyph(0x7621);
  // Hiding comes before reversing: a hidden blink makes all dots unlit, and reverse then paints
  // the unlit ones, hence the solid block. For the blank over the left half, the glyph covers x 0
  // to 15 and the blank takes 0 to 7; the right half left behind draws the pattern's lit left 8
  // dots at x 8 to 15, so (8,0) is 7 and (16,0) is green again.
  const Case cases[] = {
      {"lit dot in the colour, unlit shows graphics",
       [&](PictureTest& t) { t.GreenUnderRowOne(), t.Print(1, 4, glyph); },
       kShown,
       {{0, 0, 4}, {7, 15, 4}, {8, 0, 2}, {15, 15, 2}, {16, 0, 2}}},
      {"reverse swaps them",
       [&](PictureTest& t) { t.GreenUnderRowOne(), t.Print(1, 4 + 8, glyph); },
       kShown,
       {{0, 0, 2}, {7, 15, 2}, {8, 0, 4}, {15, 15, 4}, {16, 0, 2}}},
      {"blink shown",
       [&](PictureTest& t) { t.GreenUnderRowOne(), t.Print(1, 4 + 16, glyph); },
       kShown,
       {{0, 0, 4}, {8, 0, 2}}},
      {"blink hidden",
       [&](PictureTest& t) { t.GreenUnderRowOne(), t.Print(1, 4 + 16, glyph); },
       kHidden,
       {{0, 0, 2}, {8, 0, 2}}},
      {"reverse blink shown",
       [&](PictureTest& t) { t.GreenUnderRowOne(), t.Print(1, 4 + 24, glyph); },
       kShown,
       {{0, 0, 2}, {8, 0, 4}}},
      {"reverse blink hidden is a solid block",
       [&](PictureTest& t) { t.GreenUnderRowOne(), t.Print(1, 4 + 24, glyph); },
       kHidden,
       {{0, 0, 4}, {7, 15, 4}, {8, 0, 4}, {15, 15, 4}, {16, 0, 2}}},
      {"backdrop shows for graphics colour 0, not for black text",
       [&](PictureTest& t) { t.console.SetBackdrop(1), t.Print(1, 0, glyph); },
       kShown,
       {{0, 0, 0}, {8, 0, 1}, {0, 16, 1}, {639, 399, 1}}},
      {"graphics colours other than 0 ignore the backdrop",
       [&](PictureTest& t) { t.console.SetBackdrop(6), t.GreenUnderRowOne(); },
       kShown,
       {{0, 0, 2}, {0, 16, 6}}},
      {"a blank written over the left half: the right half draws the whole glyph",
       [&](PictureTest& t) { t.GreenUnderRowOne(), t.Print(1, 7, glyph), t.Print(1, 1, " "); },
       kShown,
       {{0, 0, 2}, {8, 0, 7}, {15, 15, 7}, {16, 0, 2}, {24, 0, 2}}},
      {"a reversed blank is a block in the colour",
       [&](PictureTest& t) { t.GreenUnderRowOne(), t.Print(1, 5 + 8, " "); },
       kShown,
       {{0, 0, 5}, {7, 15, 5}, {8, 0, 2}}},
      {"a code without a pattern is blank, and reversed a solid block",
       [&](PictureTest& t) { t.GreenUnderRowOne(), t.Print(1, 3 + 8, JisToSjis(0x2921)); },
       kShown,
       {{0, 0, 3}, {15, 15, 3}, {16, 0, 2}}},
      {"a glyph's right half at column 80 draws its left half there",
       [&](PictureTest& t) { t.GreenUnderRowOne(), t.Print(79, 6, glyph), t.Print(79, 7, "x"); },
       kShown,
       {{624, 0, 2}, {632, 0, 6}, {639, 15, 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one console. The clear must remove graphics as well as text, or the green of
    // an earlier case would cover the backdrop probes.
    console.ClearScreen();
    // Some cases leave the backdrop at 1 or 6, which would show through wherever the graphics are
    // 0.
    console.SetBackdrop(0);
    c.draw(*this);
    RenderPicture(console, c.at, picture);
    // A fatal check, because At would index past the end of a shorter picture.
    ASSERT_EQ(picture.size(), size_t{kPlaneWidth} * kPlaneHeight);
    for (const Probe& p : c.probes) EXPECT_EQ(At(p.x, p.y), p.colour) << "at " << p.x << "," << p.y;
  }
}

// Every dot of a character's cell against its pattern, at the cell's place on the screen.
TEST_F(PictureTest, CharactersDrawTheirPatternsInTheirCells) {
  console.Locate(13, 40);
  console.SetColour(3);
  console.PrintText(Sjis("Aア★"));  // a half-width, a full-width, and a widened full-width one
  RenderPicture(console, kShown, picture);
  // Row 13 starts at y 192. Column 40 starts at x 312 and holds the A; the full-width characters
  // take two columns each, from x 320 and x 336, and the text ends before x 352.
  const int y0 = 12 * 16;
  // ASSERT_EQ returns from the lambda only, so a wrong character stops at its first bad dot and
  // the others are still checked.
  const auto check = [&](int x0, const uint8_t* pattern, int width) {
    for (int r = 0; r < 16; ++r) {
      for (int d = 0; d < width; ++d) {
        // Patterns hold width / 8 bytes a row, the high bit leftmost. With width 16, row 3, dot 10
        // is byte 3 * 2 + 1 = 7, bit 7 - 2 = 5.
        const uint8_t byte = pattern[r * (width / 8) + d / 8];
        const bool lit = (byte >> (7 - d % 8)) & 1;
        ASSERT_EQ(At(x0 + d, y0 + r), lit ? 3 : 0) << "x0 " << x0 << " row " << r << " dot " << d;
      }
    }
  };
  check(39 * 8, HalfWidthPattern('A'), 8);
  check(40 * 8, FullWidthPattern(0x2522), 16);
  check(42 * 8, FullWidthPattern(0x217A), 16);
  // Nothing leaks outside: the rest of the screen stays colour 0.
  int lit_outside = 0;
  for (int y = 0; y < kPlaneHeight; ++y) {
    for (int x = 0; x < kPlaneWidth; ++x) {
      // Counting gives a single failure however many of the dots are wrong.
      if ((y < y0 || y >= y0 + 16 || x < 39 * 8 || x >= 44 * 8) && At(x, y) != 0) ++lit_outside;
    }
  }
  EXPECT_EQ(lit_outside, 0);
}

TEST(Blink, HiddenInTheLastQuarterOfEachCycle) {
  // The cases sit on both sides of each edge: 1,350,000 is three quarters of the cycle. Times
  // before 0 wrap backwards, so -1 counts as 1,799,999 and -450,001 as 1,349,999; a plain % would
  // leave them negative.
  const std::pair<int64_t, bool> cases[] = {
      {0, false},         {1'349'999, false}, {1'350'000, true}, {1'799'999, true},
      {1'800'000, false}, {3'150'000, true},  {-1, true},        {-450'001, false}};
  for (const auto& [at, hidden] : cases) EXPECT_EQ(BlinkHidden(at), hidden) << at;
}

// The file decodes with an independent reader (Python's zlib) to the same dots.
TEST(Png, DecodesBackToThePicture) {
  if (std::system("python3 -c 'import zlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  Picture picture(size_t{kPlaneWidth} * kPlaneHeight);
  uint32_t x = 12345;
  for (size_t i = 0; i < picture.size(); ++i) {
    // Long flat runs, repeated rows and stretches of noise, for every kind of match.
    const size_t row = i / kPlaneWidth;
    // A fixed seed and unsigned wrap-around give the same noise on each run. Bits 16 to 18 are
    // taken because the lowest bits of such a generator repeat after a few steps.
    x = x * 1103515245u + 12345u;
    if (row % 50 < 10) {
      picture[i] = static_cast<uint8_t>((x >> 16) & 7);
    } else if (row % 50 < 30) {
      // Runs of 37 dots that depend on x alone, so these 20 rows are identical.
      picture[i] = static_cast<uint8_t>((i % kPlaneWidth) / 37 % 8);
    } else {
      picture[i] = static_cast<uint8_t>(row % 8);
    }
  }
  const testing::TempDir temp("png");
  const std::string dir = temp.path().string();
  const std::string png = dir + "/gulborin_png_test.png";
  const std::string raw = dir + "/gulborin_png_test.raw";
  ASSERT_TRUE(WritePng(png, picture));
  // The script walks the chunks by their lengths and checks each CRC over kind and body. Each
  // unpacked line is 641 bytes, a filter byte that must be 0 and 640 dots; the raw file gets the
  // dots only. A failed assert makes Python exit with a nonzero status, which fails the test.
  const std::string script = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, chunks = 8, []
while pos < len(data):
    n, = struct.unpack('>I', data[pos:pos+4]); kind = data[pos+4:pos+8]; body = data[pos+8:pos+8+n]
    crc, = struct.unpack('>I', data[pos+8+n:pos+12+n])
    assert crc == zlib.crc32(kind + body), kind
    chunks.append((kind, body)); pos += 12 + n
assert [k for k, _ in chunks] == [b'IHDR', b'PLTE', b'IDAT', b'IEND'], chunks
assert chunks[0][1] == struct.pack('>IIBBBBB', 640, 400, 8, 3, 0, 0, 0)
assert chunks[1][1] == bytes([0,0,0, 0,0,255, 0,255,0, 0,255,255, 255,0,0, 255,0,255, 255,255,0, 255,255,255])
lines = zlib.decompress(chunks[2][1])
assert len(lines) == 400 * 641
assert all(lines[y * 641] == 0 for y in range(400))
open(sys.argv[2], 'wb').write(b''.join(lines[y*641+1:(y+1)*641] for y in range(400)))
)PY";
  const std::string script_path = dir + "/gulborin_png_test.py";
  // The temporary stream is closed at the end of the statement, so the script is complete on disk
  // before Python starts.
  std::ofstream(script_path) << script;
  ASSERT_EQ(std::system(("python3 " + script_path + " " + png + " " + raw).c_str()), 0);
  std::ifstream in(raw, std::ios::binary);
  // The extra parentheses keep this from being parsed as a function declaration.
  const std::vector<uint8_t> decoded((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
  EXPECT_TRUE(decoded == picture);
  std::ifstream file(png, std::ios::binary | std::ios::ate);
  // Opened at its end, the stream's position is the file size. Stored without compression, the
  // lines alone would take 400 * 641 = 256,400 bytes.
  EXPECT_LT(file.tellg(), 100'000) << "not compressed";
}

TEST(Png, FailsOnAPathThatCannotBeWritten) {
  Picture picture(size_t{kPlaneWidth} * kPlaneHeight, 7);
  // Clears any earlier error, so the ENOENT below must come from WritePng, which has to keep errno
  // intact until it returns.
  errno = 0;
  EXPECT_FALSE(WritePng("/nonexistent-gulborin-dir/x.png", picture));
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace gulborin
