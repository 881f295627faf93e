// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/real_time/frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/headless/headless_host.h"

namespace gulborin {
namespace {

// The rows set, as first..last runs.
std::string Runs(const PictureRows& rows) {
  // Rows are collected as inclusive runs parted by a space, so rows 98 to 101 and 106 to 107 give
  // "98-101 106-107", a single row y gives "y-y", and no rows at all give an empty string. That is
  // why the tests write "" for a frame with nothing to redraw.
  std::string runs;
  for (int y = 0; y < kPlaneHeight; ++y) {
    if (!rows[static_cast<size_t>(y)]) continue;
    int last = y;
    while (last + 1 < kPlaneHeight && rows[static_cast<size_t>(last + 1)]) ++last;
    runs += (runs.empty() ? "" : " ") + std::to_string(y) + "-" + std::to_string(last);
    // The loop's own ++y then steps past the end of this run, so no row is counted in two runs.
    y = last;
  }
  return runs;
}

// A user pattern of two bars: its dot rows first..last full, the rest empty.
GlyphRecord Bars(int first, int last) {
  // Dot row y takes the two bytes at 2 + 2 * y and 3 + 2 * y, after the first two bytes. Bars(2,
  // 5) therefore fills bytes 6 to 13, and the zeroed rest stays blank.
  GlyphRecord record{};
  record[0] = record[1] = 0x02;
  for (int y = first; y <= last; ++y) record[2 + 2 * y] = record[3 + 2 * y] = 0xFF;
  return record;
}

// Gtest builds a new fixture for each test, so the console starts out cleared and the frame
// builder has no last frame or note to compare with.
class FrameTest : public ::testing::Test {
 protected:
  FrameTest() : console(host, ConsoleConfig{}) {
    console.SetScreen();
    console.ClearScreen();
  }
  void Print(int row, int column, int colour, const std::string& text) {
    console.Locate(row, column);
    console.SetColour(colour);
    console.PrintText(text);
  }

  // Declared before the console: members are initialised in this order, and the console's
  // constructor is handed the host.
  HeadlessHost host{HeadlessOptions{}};
  Console console;
  FrameBuilder frames;
};

TEST_F(FrameTest, RowsAreThoseThatDifferFromTheLastFrame) {
  Print(1, 1, 7, "A");
  {
    // This build also uses up the "everything is new" state, so the steps below report only their
    // own changes.
    const Frame first = frames.Build(console, 0, true);
    EXPECT_EQ(Runs(first.rows), "0-399") << "the first frame is new throughout";
    EXPECT_EQ(Runs(first.plane_rows), "0-399");
  }
  struct Step {
    const char* what;
    void (*change)(Console&);
    // Handed to Build as its last argument. When it is false the builder is not to look for
    // changes, whatever has been printed meanwhile.
    bool changed;
    int64_t at_us;
    // Null where the exact rows depend on the shape of a full-width letter; the comparison with
    // the whole picture below still checks those steps.
    const char* rows;
    const char* plane_rows;
  };
  // The steps share one console and run in order, so moving or removing one can change what later
  // ones expect. Text row r starts at dot row (r - 1) * 16: the letter on row 3 starts at 32 and
  // has dots on 36-45. The pattern defined again on row 7, which starts at 96, changes both its
  // old bars (98-101) and its new ones (106-107).
  const Step steps[] = {
      // A letter changes only the rows its dots are on.
      {"a letter on row 3", [](Console& c) { c.Locate(3, 5), c.PrintText("B"); }, true, 0,
       "36-45", ""},
      {"the same letter again", [](Console& c) { c.Locate(3, 5), c.PrintText("B"); }, true, 0,
       "", ""},
      {"nothing asked for", [](Console& c) { c.Locate(5, 5), c.PrintText("C"); }, false, 0, "",
       ""},
      {"... is there at the next", [](Console&) {}, true, 0, "68-77", ""},
      {"a box on the plane", [](Console& c) { c.DrawBox(0, 100, 9, 102, 2, true); }, true, 0,
       "100-102", "100-102"},
      {"the backdrop", [](Console& c) { c.SetBackdrop(4); }, true, 0, "0-399", "0-399"},
      {"a blinking letter", [](Console& c) { c.SetColour(16 + 7), c.Locate(25, 1),
                                             c.PrintText("D"); }, true, 0, "388-397", ""},
      {"its hidden phase", [](Console&) {}, true, kBlinkCycleUs - 1, "388-397", ""},
      {"shown again", [](Console&) {}, true, kBlinkCycleUs, "388-397", ""},
      // Only what changed is drawn again: what else can change a row's dots.
      {"a colour alone", [](Console& c) { c.SetColour(2), c.Locate(3, 5), c.PrintText("B"); },
       true, kBlinkCycleUs, "36-45", ""},
      {"a blank written over a blank", [](Console& c) { c.Locate(9, 1), c.PrintText(" "); },
       true, kBlinkCycleUs, "", ""},
      {"... and reversed", [](Console& c) { c.SetColour(8 + 7), c.Locate(9, 1),
                                            c.PrintText(" "); }, true, kBlinkCycleUs,
       "128-143", ""},
      {"a pattern defined, not shown", [](Console& c) { c.DefineGlyph(0x7621, Bars(2, 5)); },
       true, kBlinkCycleUs, "", ""},
      {"... shown on row 7", [](Console& c) { c.SetColour(7), c.Locate(7, 10),
                                              c.PrintText("\xEB\x9F"); }, true, kBlinkCycleUs,
       "98-101", ""},
      {"... defined again", [](Console& c) { c.DefineGlyph(0x7621, Bars(10, 11)); }, true,
       kBlinkCycleUs, "98-101 106-107", ""},
      {"a box under row 3's letter", [](Console& c) { c.DrawBox(32, 32, 47, 47, 3, true); },
       true, kBlinkCycleUs, "32-47", "32-47"},
      {"a full-width letter", [](Console& c) { c.Locate(11, 20), c.PrintText("\x82\x61"); },
       true, kBlinkCycleUs, nullptr, ""},
      {"... its left half overwritten", [](Console& c) { c.Locate(11, 20), c.PrintText("x"); },
       true, kBlinkCycleUs, nullptr, ""},
      {"... at column 80", [](Console& c) { c.Locate(12, 80), c.PrintText("\x82\x61"); },
       true, kBlinkCycleUs, nullptr, ""},
  };
  // The picture as the first frame showed it, drawn whole and apart from the builder, is what the
  // first step is compared with.
  Picture last;
  RenderPicture(console, 0, last);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(console);
    const Frame frame = frames.Build(console, step.at_us, step.changed);
    if (step.rows != nullptr) {
      EXPECT_EQ(Runs(frame.rows), step.rows);
    }
    EXPECT_EQ(Runs(frame.plane_rows), step.plane_rows);
    EXPECT_EQ(frame.changed, step.changed);
    // `last` stays as it was too, so a change passed over here counts as a difference in the next
    // step: the "C" on row 5 turns up there as 68-77.
    if (!step.changed) continue;
    Picture whole;
    RenderPicture(console, step.at_us, whole);
    EXPECT_EQ(frame.picture, whole);
    // Rows are compared by brute force, so the builder must name exactly those that differ: one
    // too few would leave old dots on the screen, one too many would be needless drawing.
    PictureRows differ;
    for (size_t y = 0; y < differ.size(); ++y) {
      differ[y] = !std::equal(&whole[y * kPlaneWidth], &whole[(y + 1) * kPlaneWidth],
                              &last[y * kPlaneWidth]);
    }
    EXPECT_EQ(Runs(frame.rows), Runs(differ));
    // Must come before the plane is drawn, which reuses `whole`.
    last = whole;
    RenderPlane(console, whole);
    EXPECT_EQ(frame.plane, whole);
  }
}

TEST_F(FrameTest, TheNoteComesGoesAndSaysWhereItSits) {
  EXPECT_FALSE(frames.Build(console, 0, true).note_changed);
  frames.SetNote("PAUSED");
  {
    // Built with no change to the picture: a note is reported on its own account.
    const Frame frame = frames.Build(console, 0, false);
    EXPECT_TRUE(frame.note_changed);
    EXPECT_EQ(frame.note.text, "PAUSED");
    // One blank on either side makes 8 cells, and centred on 80 columns they start at (80 - 8) / 2
    // + 1 = 37.
    EXPECT_EQ(frame.note.cells, std::vector<std::string>{" PAUSED "});
    EXPECT_EQ(frame.note.row, 9);
    EXPECT_EQ(frame.note.column, 37);
    // A cell of blue round the letters, a dot of white border.
    ASSERT_EQ(frame.note.size.w, 64);
    // One line of 16 dots with half a cell, 8 dots, above and below it.
    ASSERT_EQ(frame.note.size.h, 32);
    const auto dot = [&](int x, int y) { return frame.note.dots[static_cast<size_t>(y) * 64 + x]; };
    EXPECT_EQ(dot(0, 0), Note::kInk);
    EXPECT_EQ(dot(63, 31), Note::kInk);
    EXPECT_EQ(dot(1, 1), Note::kGround);
    EXPECT_EQ(dot(7, 16), Note::kGround);
    int ink = 0;
    // The six letters lie inside the margins: 8 to 55 across and 8 to 23 down.
    for (int y = 8; y < 24; ++y)
      for (int x = 8; x < 56; ++x) ink += dot(x, y) == Note::kInk;
    EXPECT_GT(ink, 40) << "the letters";
  }
  EXPECT_FALSE(frames.Build(console, 0, false).note_changed) << "once";
  frames.SetNote("PAUSED");
  EXPECT_FALSE(frames.Build(console, 0, false).note_changed) << "the same note again";
  frames.SetNote("");
  const Frame gone = frames.Build(console, 0, false);
  EXPECT_TRUE(gone.note_changed);
  EXPECT_TRUE(gone.note.dots.empty());
}

TEST_F(FrameTest, ANoteOfSeveralLinesStaysOnTheScreen) {
  const std::string wide(90, 'W');
  // Nineteen line breaks and a "Z" make twenty lines, the empty ones padded to the width of the
  // last.
  std::vector<std::string> tall(19, "   ");
  tall.push_back(" Z ");
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> cells;
    int row, column;
    Size size;
  } cases[] = {
      {"two lines, padded to the wider",
       "AB\nCDEF",
       {" AB   ", " CDEF "},
       9, 38, {6 * 8, 3 * 16}},
      // Its middle line would be on row 9: so tall a note starts on the first row instead.
      {"taller than the rows above the middle",
       std::string(19, '\n') + "Z",
       tall,
       1, 39, {3 * 8, 21 * 16}},
      {"a line wider than the terminal is cut",
       wide,
       {" " + std::string(76, 'W') + " "},
       9, 2, {78 * 8, 2 * 16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frames.SetNote(c.text);
    // The note can be read as soon as it is set, without building a frame.
    const Note& note = frames.note();
    EXPECT_EQ(note.cells, c.cells);
    EXPECT_EQ(note.row, c.row);
    EXPECT_EQ(note.column, c.column);
    EXPECT_EQ(note.size.w, c.size.w);
    EXPECT_EQ(note.size.h, c.size.h);
    EXPECT_LE(note.row + static_cast<int>(note.cells.size()) - 1, kRows);
    // The dots of each line on their own cell row: the second line's first letter.
    if (c.cells.size() == 2 && c.cells[1] == " CDEF ") {
      int ink = 0;
      // The first line's dots take rows 8 to 23, so the second's take 24 to 39; the 8 columns
      // after the left margin hold its "C".
      for (int y = 24; y < 40; ++y)
        for (int x = 8; x < 16; ++x) ink += note.dots[static_cast<size_t>(y) * note.size.w + x] == Note::kInk;
      EXPECT_GT(ink, 10) << "C";
    }
    // Placed on a 640x400 frame, it stays inside it.
    const Rect place = NotePlace(note, {0, 0, 640, 400}, {640, 400});
    EXPECT_GE(place.y, 0);
    EXPECT_LE(place.y + place.h, 400);
  }
}

// The note's middle goes a third of the way down. In the second case a frame dot is 1280 / 640 = 2
// wide, so the note is 128 x 64, at x = 10 + (1280 - 128) / 2 = 586 and y = 20 + 800 / 3 - 32 =
// 254. A tall note starts at least 16 frame dots down, unless it would then run off the bottom: at
// 392 of 400 dots it starts at 8.
TEST(NotePlace, CentredAThirdOfTheWayDownAtTheFramesDotSize) {
  const struct {
    Size note;
    Rect box;
    Size shape;
    Rect place;
  } cases[] = {
      {{64, 32}, {0, 0, 640, 400}, {640, 400}, {288, 117, 64, 32}},
      {{64, 32}, {10, 20, 1280, 800}, {640, 400}, {586, 254, 128, 64}},
      {{64, 32}, {0, 0, 1280, 960}, {640, 480}, {576, 288, 128, 64}},  // 4:3: square dots
      {{64, 32}, {0, 0, 320, 200}, {640, 400}, {144, 58, 32, 16}},
      // Taller than two thirds of the frame: just below the score line, not through it (the
      // window's pause list at 16:10), nor above the frame.
      {{64, 320}, {10, 20, 1280, 800}, {640, 400}, {586, 52, 128, 640}},
      {{64, 256}, {0, 0, 640, 400}, {640, 400}, {288, 16, 64, 256}},
      {{64, 256}, {0, 0, 640, 480}, {640, 480}, {288, 32, 64, 256}},
      {{64, 392}, {0, 0, 640, 400}, {640, 400}, {288, 8, 64, 392}},
      {{64, 400}, {0, 0, 640, 400}, {640, 400}, {288, 0, 64, 400}},
  };
  for (const auto& c : cases) {
    Note note;
    note.size = c.note;
    EXPECT_EQ(NotePlace(note, c.box, c.shape), c.place);
  }
}

TEST(NoteDots, ScaledToTheirPlaceAndCutToWhatIsShown) {
  FrameBuilder frames;
  frames.SetNote("A");
  const Note& note = frames.note();  // 24 x 32 dots
  const auto words = PaletteWords(16, 8, 0, 0);
  const Rect place{10, 20, 48, 64};  // twice the size
  const struct {
    // The part of the place that is drawn; its top left corner is the first word of the output.
    Rect shown;
  } cases[] = {{place}, {{30, 40, 5, 7}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown.x);
    constexpr uint32_t kUntouched = 0x12345678;
    // One spare word a row, which nothing may write.
    const int pitch = (c.shown.w + 1) * 4;
    std::vector<uint32_t> out(static_cast<size_t>(c.shown.w + 1) * c.shown.h, kUntouched);
    DrawNoteDots(note, place, c.shown, reinterpret_cast<uint8_t*>(out.data()), pitch, words);
    for (int y = 0; y < c.shown.h; ++y) {
      for (int x = 0; x <= c.shown.w; ++x) {
        const uint32_t got = out[static_cast<size_t>(y) * (c.shown.w + 1) + x];
        if (x == c.shown.w) {
          ASSERT_EQ(got, kUntouched);
          continue;
        }
        // Back from a dot on the screen to the note's dot, halved for the double size: with x
        // shown from 30, columns 0 and 1 both come from note column (30 - 10) / 2 = 10.
        const int nx = (c.shown.x + x - place.x) / 2;
        const int ny = (c.shown.y + y - place.y) / 2;
        ASSERT_EQ(got, words[note.dots[static_cast<size_t>(ny) * 24 + nx]]) << x << "," << y;
      }
    }
  }
}

TEST_F(FrameTest, ADotForDotCanvasPutsUpTheChangedRowsAndWhatTheNoteCoversOrUncovers) {
  const Rect note{288, 117, 64, 32};  // rows 117-148
  const Rect old_note{260, 100, 120, 32};  // rows 100-131
  // The first frame is new throughout; building it here lets the first step expect no rows.
  frames.Build(console, 0, true);
  struct Step {
    const char* what;
    const char* note_text;  // the frame's note
    bool printed;           // a letter on row 3 (rows 36-45)
    int note_row;           // 0, or a letter on this text row, beneath the note
    // When the note moves, both places need putting up: rows 100-131 uncovered and 117-148 covered
    // join as 100-148.
    Rect place, shown;      // the note's place now, and where it was shown
    const char* rows;
  } steps[] = {
      {"nothing", "", false, 0, {}, {}, ""},
      {"the picture changes", "", true, 0, {}, {}, "36-45"},
      {"a note comes", "PAUSED", false, 0, note, {}, "117-148"},
      {"the picture changes away from it", "PAUSED", true, 0, note, note, "36-45"},
      // A letter beneath the note (rows 132-141): the note's rows are put up whole.
      {"and beneath it", "PAUSED", false, 9, note, note, "117-148"},
      {"another note", "VOLUME 100", false, 0, note, old_note, "100-148"},
      {"the note goes", "", false, 0, {}, note, "117-148"},
  };
  int letters = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    frames.SetNote(step.note_text);
    // The letter alternates, since printing the same one again would change no rows.
    if (step.printed) console.Locate(3, 1), console.PrintText(++letters % 2 ? "X" : "Y");
    if (step.note_row) console.Locate(step.note_row, 40), console.PrintText("Z");
    const Frame frame = frames.Build(console, 0, true);
    // A copy, because RowsToShow updates it to the note's present place, ready for the next frame.
    Rect shown = step.shown;
    const PictureRows rows = RowsToShow(frame, step.place, shown);
    EXPECT_EQ(shown, step.place);
    EXPECT_EQ(Runs(rows), step.rows);
  }
}

TEST(PaletteWords, EachColourNumbersChannelsInTheFrontEndsLayout) {
  // The first three arguments are the bit positions of red, green and blue, and the last holds
  // bits set in every word, here a full alpha.
  const auto argb = PaletteWords(16, 8, 0, 0xFF000000u);
  const auto rgba = PaletteWords(0, 8, 16, 0xFF000000u);
  for (size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(argb[i], 0xFF000000u | uint32_t{kPalette[i].r} << 16 |
                           uint32_t{kPalette[i].g} << 8 | kPalette[i].b);
    EXPECT_EQ(rgba[i] & 0xFFu, kPalette[i].r);
    EXPECT_EQ(rgba[i] >> 16 & 0xFFu, kPalette[i].b);
  }
  EXPECT_EQ(argb[1], 0xFF0000FFu) << "the game's 1 is blue";
  // The same word as blue above, since this layout keeps red in the lowest byte.
  EXPECT_EQ(rgba[4], 0xFF0000FFu) << "its 4 red";
}

}  // namespace
}  // namespace gulborin
