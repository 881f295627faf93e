// SPDX-License-Identifier: GPL-2.0-or-later
// The machine behind Console: Random, the text cells, the graphics plane, the character
// generator, the key buffer and the held keys.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "console/machine/shift_jis.h"
#include "console_fixture.h"

namespace gulborin {
namespace {

using testing::ConsoleRig;
using testing::RigOptions;

// The sequence can be checked by hand: 327680 is 5 * 2^16, so the product keeps only (16598013 * 5
// mod 256) * 2^16 = 241 * 65536 = 15794176. Adding 12820163 and taking off 2^24 leaves 11837123,
// the first value expected, which means the seed itself is not handed out.
TEST(ConsoleRandom, GivesTheGeneratorsSequenceFromItsSeed) {
  // Worked out once from x = (x * 16598013 + 12820163) mod 2^24 with x first 327680.
  const uint32_t expected[] = {11837123, 8949370, 9722709, 4858052, 5065847, 12997982};
  ConsoleRig rig;
  // Exact comparison is sound here: x has at most 24 bits and the divisor is a power of two, so
  // the quotient is held in a double without rounding.
  for (const uint32_t x : expected) EXPECT_EQ(rig.console.Random(), x / 16777216.0);
}

// 2^24 draws that all lie on the grid of 2^-24 inside [0, 1) and never repeat must hit each of the
// 2^24 grid points once, so three zero counts prove the full period.
TEST(ConsoleRandom, RunsThroughEveryValueOfItsFullPeriodInsideTheUnitInterval) {
  RigOptions untraced;
  // A traced rig would add a line to its string for each of nearly 17 million calls.
  untraced.traced = false;
  ConsoleRig rig(std::move(untraced));
  constexpr uint32_t kPeriod = 1u << 24;
  std::vector<uint8_t> seen(kPeriod);
  const double first = rig.console.Random();
  double value = first;
  uint32_t outside = 0, off_grid = 0, repeats = 0;
  for (uint32_t i = 0; i < kPeriod; ++i) {
    // Written as a negation so that a NaN counts as outside too. It also guards the index below:
    // only a value in [0, 1) gives an x smaller than kPeriod.
    if (!(value >= 0.0 && value < 1.0)) {
      ++outside;
    } else {
      const auto x = static_cast<uint32_t>(value * kPeriod);
      // The cast drops any fraction, so a value between two grid points does not come back when x
      // is divided again.
      off_grid += x / double{kPeriod} != value;
      // The first visit finds 0 and adds nothing; a later visit to the same x finds a nonzero
      // count and is a repeat.
      repeats += seen[x]++ != 0;
    }
    // Drawing at the end of the loop means the first pass checks `first` itself, and after the
    // last pass `value` holds draw number 2^24 + 1, which has to equal `first` again.
    value = rig.console.Random();
  }
  EXPECT_EQ(outside, 0u);
  EXPECT_EQ(off_grid, 0u) << "values must be multiples of 2^-24";
  EXPECT_EQ(repeats, 0u);
  EXPECT_EQ(value, first);  // never reseeded: the period closes on itself
}

// GoogleTest builds a new fixture for each TEST_F, so each test starts with an unwritten screen.
// Rows and columns count from 1.
class ConsoleText : public ::testing::Test {
 protected:
  const TextCell& At(int row, int column) { return rig.console.Cell(row, column); }
  void ExpectHalf(int row, int column, char ch) {
    EXPECT_EQ(At(row, column).kind, CellKind::Half) << row << "," << column;
    EXPECT_EQ(At(row, column).byte, static_cast<uint8_t>(ch)) << row << "," << column;
  }
  // Both halves carry the code of the whole character; only the kind tells left from right. The
  // column may be 79 at most, since the cell to its right is read too.
  void ExpectFull(int row, int column, uint16_t jis) {
    EXPECT_EQ(At(row, column).kind, CellKind::Left) << row << "," << column;
    EXPECT_EQ(At(row, column).jis, jis) << row << "," << column;
    EXPECT_EQ(At(row, column + 1).kind, CellKind::Right) << row << "," << column + 1;
    EXPECT_EQ(At(row, column + 1).jis, jis) << row << "," << column + 1;
  }
  // The rig has to be declared before the reference below, which is bound to its console during
  // construction.
  ConsoleRig rig;
  Console& console = rig.console;
};

TEST_F(ConsoleText, FullWidthCharactersAndGlyphsTakeTwoCellsAndKeepTheirColour) {
  console.SetColour(4);
  console.Locate(3, 10);
  // The widths add up as A in 10, あ in 11 and 12, the glyph in 13 and 14, b in 15, which leaves
  // the cursor at 16.
  console.PrintText("A" + Sjis("あ") + Glyph(0x7621) + "b");
  ExpectHalf(3, 10, 'A');
  ExpectFull(3, 11, 0x2422);
  ExpectFull(3, 13, 0x7621);
  ExpectHalf(3, 15, 'b');
  for (int column = 10; column <= 15; ++column) {
    EXPECT_EQ(At(3, column).colour, 4);
    EXPECT_TRUE(At(3, column).written);
  }
  EXPECT_EQ(console.CursorRow(), 3);
  EXPECT_EQ(console.CursorColumn(), 16);
  // The colour value is the one current at the write, reverse and blink included.
  console.SetColour(7 + 8 + 16);
  console.PrintText("c");
  // The cell keeps the whole sum 7 + 8 + 16 = 31, not just the base colour, and the neighbour
  // written earlier stays at 4.
  EXPECT_EQ(At(3, 16).colour, 31);
  EXPECT_EQ(At(3, 15).colour, 4);
}

// A cell's half is not repaired or blanked when its partner is overwritten, so a Left without its
// Right, or the reverse, is a legal state of the screen.
TEST_F(ConsoleText, OverwritingOneHalfLeavesTheOtherHalfShowingItsOwn) {
  console.Locate(1, 1);
  console.PrintText(Sjis("あい"));  // あ at 1-2, い at 3-4
  console.Locate(1, 2);
  console.PrintText("x");  // the right half of あ
  console.Locate(1, 3);
  console.SetColour(2);
  console.PrintText("y");  // the left half of い
  EXPECT_EQ(At(1, 1).kind, CellKind::Left);
  EXPECT_EQ(At(1, 1).jis, 0x2422);
  ExpectHalf(1, 2, 'x');
  ExpectHalf(1, 3, 'y');
  EXPECT_EQ(At(1, 4).kind, CellKind::Right);
  EXPECT_EQ(At(1, 4).jis, 0x2424);
  EXPECT_EQ(At(1, 4).colour, 7);  // written before the colour changed
  // A full-width character written one cell to the right splits both neighbours.
  console.Locate(2, 1);
  // あ fills 1-2 and い fills 3-4; う then takes 2-3, leaving the left half of あ in 1 and the right
  // half of い in 4.
  console.PrintText(Sjis("あい"));
  console.Locate(2, 2);
  console.PrintText(Sjis("う"));
  EXPECT_EQ(At(2, 1).kind, CellKind::Left);
  EXPECT_EQ(At(2, 1).jis, 0x2422);
  ExpectFull(2, 2, 0x2426);
  EXPECT_EQ(At(2, 4).kind, CellKind::Right);
  EXPECT_EQ(At(2, 4).jis, 0x2424);
}

TEST_F(ConsoleText, TextWrapsAfterColumn80AndAFullWidthCharacterNeverSplitsAcrossRows) {
  console.Locate(1, 79);
  console.PrintText("ABC");
  ExpectHalf(1, 79, 'A');
  ExpectHalf(1, 80, 'B');
  ExpectHalf(2, 1, 'C');

  // Only one cell is left in this row, so the character moves on whole to 5,1 and 5,2. The cell it
  // skipped is left as it was, not overwritten with a blank, which is why it must still read as
  // unwritten.
  console.Locate(4, 80);
  console.PrintText(Sjis("あ"));
  EXPECT_EQ(At(4, 80).kind, CellKind::Blank);
  EXPECT_FALSE(At(4, 80).written);
  ExpectFull(5, 1, 0x2422);
  EXPECT_EQ(console.CursorRow(), 5);
  EXPECT_EQ(console.CursorColumn(), 3);

  console.Locate(6, 79);
  console.PrintText(Sjis("い"));  // fits exactly: columns 79 and 80
  ExpectFull(6, 79, 0x2424);
  // Nothing may spill into the next row when the character ends exactly at column 80.
  EXPECT_EQ(At(7, 1).kind, CellKind::Blank);
}

TEST_F(ConsoleText, NewlineGoesToColumnOneOfTheNextRowAndScrollsOnlyBelowRow25) {
  // The whole plane gets colour 3 first, so that a scroll which also moved the graphics and
  // uncovered an empty strip would show at the bottom line.
  console.DrawBox(0, 0, 639, 399, 3, true);
  console.Locate(24, 5);
  // The newline from row 24 only reaches row 25; the text must still be on row 24 afterwards.
  console.PrintText("top", true);
  EXPECT_EQ(console.CursorRow(), 25);
  EXPECT_EQ(console.CursorColumn(), 1);

  // Filling row 25 to its last column does not scroll by itself ...
  console.Locate(25, 1);
  // After the 80th character the wrap is still pending. Scrolling now would lose the top row for a
  // line that merely fills the screen, so the move waits for a character that needs the room.
  console.PrintText(std::string(80, 'z'));
  ExpectHalf(24, 5, 't');
  ExpectHalf(25, 80, 'z');
  // ... the next character does: everything moves up one row, the plane stays.
  console.PrintText("!");
  ExpectHalf(23, 5, 't');
  ExpectHalf(24, 80, 'z');
  ExpectHalf(25, 1, '!');
  EXPECT_EQ(At(25, 2).kind, CellKind::Blank);
  EXPECT_FALSE(At(25, 2).written);
  EXPECT_EQ(console.Dot(0, 399), 3);

  // A newline on row 25 scrolls as well.
  console.PrintText("", true);
  // The "!" was at 25,1 and has moved up one row, though the text printed was empty: the newline
  // alone scrolls.
  ExpectHalf(24, 1, '!');
  EXPECT_EQ(At(25, 1).kind, CellKind::Blank);
  EXPECT_EQ(console.CursorRow(), 25);
  EXPECT_EQ(console.CursorColumn(), 1);
}

TEST_F(ConsoleText, ClearScreenBlanksEveryCellThePlaneAndHomesTheCursor) {
  console.SetColour(5);
  console.Locate(10, 10);
  console.PrintText(Sjis("あ") + "x");
  console.DrawBox(0, 0, 639, 399, 6, true);
  console.ClearScreen();
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      // ASSERT stops at the first bad cell instead of reporting the same failure for the whole
      // screen.
      ASSERT_EQ(At(row, column).kind, CellKind::Blank);
      ASSERT_FALSE(At(row, column).written);
    }
  }
  EXPECT_EQ(console.Dot(0, 0), 0);
  EXPECT_EQ(console.Dot(639, 399), 0);
  EXPECT_EQ(console.CursorRow(), 1);
  EXPECT_EQ(console.CursorColumn(), 1);
  EXPECT_EQ(console.Colour(), 5);  // the colour is the caller's to change
}

// The position before the digits holds a blank for zero and positive numbers and the minus sign
// for negative ones. INT32_MIN is included because its magnitude does not fit an int32_t, so
// negating it in that type would overflow.
TEST_F(ConsoleText, PrintNumberWritesSignPositionDigitsAndOneBlank) {
  struct Case {
    int32_t value;
    std::string text;
  };
  const Case cases[] = {
      {0, " 0 "},
      {5, " 5 "},
      {2000, " 2000 "},
      {-12, "-12 "},
      {INT32_MIN, "-2147483648 "},
      {INT32_MAX, " 2147483647 "},
  };
  int row = 1;
  for (const Case& c : cases) {
    // Each case gets a row of its own, so no digits of a longer number before it can be read
    // along.
    console.Locate(row, 1);
    console.PrintNumber(c.value);
    std::string shown;
    // A printed blank is a Half cell while an untouched cell is Blank, so the loop also collects
    // the trailing blank. For 5 it reads columns 1 to 3 as " 5 " and stops at 4.
    for (int column = 1; column <= kColumns && At(row, column).kind == CellKind::Half; ++column) {
      shown += static_cast<char>(At(row, column).byte);
    }
    EXPECT_EQ(shown, c.text) << c.value;
    ++row;
  }
  console.Locate(20, 1);
  console.PrintNumber(7, true);
  EXPECT_EQ(console.CursorRow(), 21);
  EXPECT_EQ(console.CursorColumn(), 1);
}

// The lone byte takes one cell and keeps its raw value, so the cursor moves by one column, not by
// the two of a full-width character.
TEST(ConsoleTextBytes, InvalidShiftJisIsWrittenByteByByte) {
  ConsoleRig rig;
  rig.console.PrintText("\x82");  // a lead byte with nothing after it
  EXPECT_EQ(rig.console.Cell(1, 1).kind, CellKind::Half);
  EXPECT_EQ(rig.console.Cell(1, 1).byte, 0x82);
  EXPECT_EQ(rig.console.CursorColumn(), 2);
}

// Counts the dots of colour `colour` on the plane.
int DotsOf(const Console& console, int colour) {
  int count = 0;
  for (int y = 0; y < kPlaneHeight; ++y)
    for (int x = 0; x < kPlaneWidth; ++x) count += console.Dot(x, y) == colour;
  return count;
}

// Corners are inclusive and may be off the plane. Clipping must not move an edge: an outline's
// side that lies outside is simply not drawn, rather than pulled in to the border.
TEST(ConsoleGraphics, DrawBoxFillsOrOutlinesClippedToThePlane) {
  struct Case {
    const char* what;
    int x1, y1, x2, y2;
    bool filled;
    int dots;  // dots of the box's colour afterwards
    std::vector<std::pair<int, int>> set, unset;
  };
  // The frame spans 384 rows, 16 to 399; its two horizontal edges take 640 dots each, leaving 382
  // for each side. The box from -5 to 3 keeps 4 * 4 = 16 dots. The outline from -10 keeps 11 dots
  // of its bottom edge and 21 of its right edge, with the shared corner 10,20 counted once.
  const Case cases[] = {
      {"the frame outline",
       0,
       16,
       639,
       399,
       false,
       2 * 640 + 2 * 382,
       {{0, 16}, {639, 399}, {320, 16}},
       {{1, 17}, {0, 15}}},
      {"a filled band", 0, 383, 639, 399, true, 640 * 17, {{0, 383}, {639, 399}}, {{0, 382}}},
      {"one dot", 5, 5, 5, 5, false, 1, {{5, 5}}, {{6, 5}}},
      {"filled, over the top left", -5, -5, 3, 3, true, 16, {{0, 0}, {3, 3}}, {{4, 4}}},
      {"outline whose left and top edges lie off the plane",
       -10,
       -10,
       10,
       20,
       false,
       11 + 21 - 1,
       {{10, 0}, {0, 20}},
       {{0, 0}, {5, 5}}},
      {"filled, far beyond the bottom right", 700, 500, 900, 900, true, 0, {}, {}},
      {"outline around the whole plane", -1, -1, 640, 400, false, 0, {}, {}},
      {"filled, over everything",
       INT_MIN / 2,
       INT_MIN / 2,
       INT_MAX / 2,
       INT_MAX / 2,
       true,
       640 * 400,
       {{0, 0}, {639, 399}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new console for each case gives a plane of colour 0, so the count includes no dots of an
    // earlier box.
    ConsoleRig rig;
    rig.console.DrawBox(c.x1, c.y1, c.x2, c.y2, 5, c.filled);
    EXPECT_EQ(DotsOf(rig.console, 5), c.dots);
    for (const auto& [x, y] : c.set) EXPECT_EQ(rig.console.Dot(x, y), 5) << x << "," << y;
    for (const auto& [x, y] : c.unset) EXPECT_EQ(rig.console.Dot(x, y), 0) << x << "," << y;
  }
}

TEST(ConsoleGraphics, LaterBoxesCoverEarlierOnesAndTheBackdropIsApart) {
  ConsoleRig rig;
  Console& console = rig.console;
  const uint64_t before = console.PictureRevision();
  console.DrawBox(0, 360, 639, 399, 1, true);
  console.DrawBox(0, 383, 639, 399, 3, true);
  EXPECT_EQ(console.Dot(100, 370), 1);
  EXPECT_EQ(console.Dot(100, 390), 3);
  console.SetBackdrop(4);
  EXPECT_EQ(console.Backdrop(), 4);
  EXPECT_EQ(console.Dot(100, 100), 0);  // colour 0 stays colour 0 on the plane
  // The revision is compared once, after both boxes and the backdrop; it need only grow, by no
  // fixed amount.
  EXPECT_GT(console.PictureRevision(), before);
}

TEST(ConsoleGlyphs, UserCodesStartFromTheHostsPatternsAndKeepWhatIsDefined) {
  ConsoleRig rig;
  Console& console = rig.console;
  GlyphRecord record{};
  // 0x7621 and 0x767E are the two ends of the user range, where an index off by one would show.
  ASSERT_TRUE(console.ReadGlyph(0x7621, record));
  EXPECT_EQ(record, HeadlessUserGlyph(0x7621));
  ASSERT_TRUE(console.ReadGlyph(0x767E, record));
  EXPECT_EQ(record, HeadlessUserGlyph(0x767E));

  GlyphRecord mine{};
  mine[0] = mine[1] = 0x02;
  // Bytes that change from one position to the next reveal a copy that is shifted or cut short,
  // which a uniform fill would hide.
  for (size_t i = 2; i < mine.size(); ++i) mine[i] = static_cast<uint8_t>(i * 7);
  const uint64_t before = console.PictureRevision();
  ASSERT_TRUE(console.DefineGlyph(0x7630, mine));
  EXPECT_GT(console.PictureRevision(), before);
  ASSERT_TRUE(console.ReadGlyph(0x7630, record));
  EXPECT_EQ(record, mine);
  // An ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(console.UserGlyph(0x7630), nullptr);
  EXPECT_EQ(*console.UserGlyph(0x7630), mine);
  ASSERT_TRUE(console.ReadGlyph(0x7631, record));
  EXPECT_EQ(record, HeadlessUserGlyph(0x7631));  // neighbours untouched
}

TEST(ConsoleGlyphs, CodesOutsideTheUserRangeFailAndChangeNothing) {
  ConsoleRig rig;
  Console& console = rig.console;
  GlyphRecord mine{};
  // The fill gives the caller's record a recognisable content, so a failing read that clears or
  // partly writes it is noticed.
  mine.fill(0xAA);
  for (const uint16_t jis :
       {uint16_t{0x7620}, uint16_t{0x767F}, uint16_t{0x2121}, uint16_t{0x0000}, uint16_t{0xFFFF}}) {
    SCOPED_TRACE(jis);
    GlyphRecord record = mine;
    EXPECT_FALSE(console.ReadGlyph(jis, record));
    EXPECT_EQ(record, mine);
    EXPECT_FALSE(console.DefineGlyph(jis, GlyphRecord{}));
    EXPECT_EQ(console.UserGlyph(jis), nullptr);
  }
  // The refused definitions above were all zeros. Checking the whole range shows that none of them
  // landed in a valid slot, such as the ones next to 0x7620 and 0x767F.
  for (uint16_t jis = kFirstUserGlyph; jis <= kLastUserGlyph; ++jis) {
    ASSERT_EQ(*console.UserGlyph(jis), HeadlessUserGlyph(jis));
  }
}

TEST(ConsoleGlyphs, WithoutHostPatternsAUserCodeHoldsABlank16By16Record) {
  RigOptions options;
  options.initial_glyphs = false;
  ConsoleRig rig(std::move(options));
  GlyphRecord blank{};
  // Blank does not mean all zero: the two leading bytes still give the 16 by 16 size, and only the
  // dots are empty.
  blank[0] = blank[1] = 0x02;
  GlyphRecord record{};
  ASSERT_TRUE(rig.console.ReadGlyph(0x7640, record));
  EXPECT_EQ(record, blank);
}

TEST(HeadlessUserGlyph, EveryCodeHasAFramedPatternOfItsOwn) {
  std::vector<GlyphRecord> seen;
  for (uint16_t jis = kFirstUserGlyph; jis <= kLastUserGlyph; ++jis) {
    const GlyphRecord record = HeadlessUserGlyph(jis);
    EXPECT_EQ(record[0], 0x02);
    EXPECT_EQ(record[1], 0x02);
    EXPECT_EQ(record[2], 0xFF);  // top edge of the frame
    // Each pattern is compared with all those before it, so a test that finds one glyph on the
    // screen cannot mistake it for another.
    for (const GlyphRecord& other : seen) ASSERT_NE(record, other) << std::hex << jis;
    seen.push_back(record);
  }
}

// A bit has meaning only within its group: 0x10 is Space in group 6 but Right in group 7. Keys of
// other groups must not leak in, and groups 4 and 8, which hold none of these keys, read 0 even
// with all five down.
TEST(ConsoleKeys, KeyGroupStateReportsHeldKeysAtTheirBits) {
  struct Case {
    std::vector<HeldKey> held;
    int group;
    uint8_t bits;
  };
  const Case cases[] = {
      {{}, 5, 0x00},
      {{HeldKey::Z}, 5, 0x02},
      {{HeldKey::X}, 5, 0x04},
      {{HeldKey::Z, HeldKey::X}, 5, 0x06},
      {{HeldKey::Space}, 6, 0x10},
      {{HeldKey::Left}, 7, 0x08},
      {{HeldKey::Right}, 7, 0x10},
      {{HeldKey::Left, HeldKey::Right, HeldKey::Space}, 7, 0x18},
      {{HeldKey::Z, HeldKey::X, HeldKey::Left, HeldKey::Right}, 6, 0x00},
      {{HeldKey::Space, HeldKey::Z, HeldKey::X, HeldKey::Left, HeldKey::Right}, 4, 0x00},
      {{HeldKey::Space, HeldKey::Z, HeldKey::X, HeldKey::Left, HeldKey::Right}, 8, 0x00},
  };
  for (const Case& c : cases) {
    ConsoleRig rig;
    // The keys are pressed directly on the keyboard, so no scripted event and no wait is needed
    // before the state can be read.
    for (const HeldKey key : c.held) rig.console.Keys().Press(key);
    EXPECT_EQ(rig.console.KeyGroupState(c.group), c.bits)
        << "group " << c.group << ", " << c.held.size() << " held";
  }
  ConsoleRig rig;
  rig.console.Keys().Press(HeldKey::Space);
  rig.console.Keys().Release(HeldKey::Space);
  EXPECT_EQ(rig.console.KeyGroupState(6), 0x00);
}

TEST(Keyboard, TheBufferHoldsSixteenCharactersInOrderAndDropsAFlood) {
  Keyboard keys;
  // Types 'a' to 't'. The first sixteen, 'a' to 'p', stay, and the last four are dropped: a full
  // buffer refuses new characters and does not push out old ones.
  for (int i = 0; i < 20; ++i) keys.Type(static_cast<uint8_t>('a' + i));
  EXPECT_EQ(keys.Buffered(), Keyboard::kBufferSize);  // the dropped ones never arrived
  for (size_t i = 0; i < Keyboard::kBufferSize; ++i)
    EXPECT_EQ(keys.Take(), 'a' + static_cast<int>(i));
  EXPECT_EQ(keys.Take(), kNoKey);
  EXPECT_FALSE(keys.HasKey());
  keys.Type('q');  // room again once read
  EXPECT_EQ(keys.Take(), 'q');
}

// Held is a state, not a count, so repeated presses need no matching number of releases.
TEST(Keyboard, APressOrReleaseTwiceIsOneChange) {
  Keyboard keys;
  keys.Press(HeldKey::Left);
  keys.Press(HeldKey::Left);  // already held
  keys.Press(HeldKey::X);
  keys.Release(HeldKey::Z);  // not held
  EXPECT_TRUE(keys.Held(HeldKey::Left));
  EXPECT_TRUE(keys.Held(HeldKey::X));
  EXPECT_FALSE(keys.Held(HeldKey::Z));
  keys.Release(HeldKey::Left);
  EXPECT_FALSE(keys.Held(HeldKey::Left)) << "one release undoes two presses";
  // X is still down from above, which gives ReleaseAll something to release.
  keys.ReleaseAll();
  EXPECT_FALSE(keys.Held(HeldKey::X));
}

}  // namespace
}  // namespace gulborin
