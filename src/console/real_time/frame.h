// SPDX-License-Identifier: GPL-2.0-or-later
// What the core hands a front end each time the picture goes up: the picture as the
// machine shows it, the rows that changed since the last frame, and the note over it. A
// front end only turns this into its own pixels or cells.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "console/formats/picture.h"
#include "console/machine/console.h"

namespace gulborin {

struct Size {
  int w = 0;
  int h = 0;
};

struct Rect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const Rect&) const = default;
};

// The palette as words of a front end's own pixel layout: each channel at its shift, with
// `opaque` (its alpha bits) set in every word.
std::array<uint32_t, 8> PaletteWords(int red_shift, int green_shift, int blue_shift,
                                     uint32_t opaque);

// One bit a dot row of the picture.
using PictureRows = std::bitset<kPlaneHeight>;

// The core's words over the picture (the pause and its keys, the volume, a saved picture):
// white on blue, in the machine's own half-width letters, one line or several.
struct Note {
  static constexpr uint8_t kInk = 7;
  static constexpr uint8_t kGround = 1;
  // The widest line that fits the 80 columns with a blank either side and room to spare.
  static constexpr int kMaxWidth = 76;

  std::string text;  // its lines, apart by '\n'; empty: no note
  // Its dots at the frame's own dot size, colour numbers row by row: the text with a cell
  // of ground round it and a dot of border in the ink.
  Size size;
  std::vector<uint8_t> dots;
  // For text cells: each line padded to the widest, with a blank either side, one a row
  // from row, column (1-based).
  std::vector<std::string> cells;
  int row = 0;
  int column = 0;
};

// Where the note's dots go when a frame of `shape` dots is drawn into `box`: centred across,
// its middle a third of the way down (lower where a tall note would not fit above, and below
// the score line while it fits there), its dots as large as the frame's.
Rect NotePlace(const Note& note, const Rect& box, Size shape);

// Writes the note's dots placed at `place` (NotePlace) for the part of it inside `shown`, in
// the front end's colour words: `pixels` is shown's top left, `pitch` the bytes from one row
// to the next.
void DrawNoteDots(const Note& note, const Rect& place, const Rect& shown, uint8_t* pixels,
                  int pitch, const std::array<uint32_t, 8>& colours);

struct Frame {
  const Console& console;  // its text cells, for a front end that shows characters
  int64_t at_us;
  // Text, graphics or the blink phase moved on since the last frame (false when the
  // front end asked to be shown again, or the note changed).
  bool changed;
  const Picture& picture;       // the whole picture as it is now
  const PictureRows& rows;      // the picture's rows that differ from the last frame's
  const Picture& plane;         // the graphics plane alone, the backdrop applied
  const PictureRows& plane_rows;  // the plane's rows that differ from the last frame's
  const Note& note;
  bool note_changed;  // the note came, went or changed since the last frame
};

// For a front end that shows the picture dot for dot (the page's canvas): the rows to put up
// again for this frame, the note drawn over them afterwards at `note` (NotePlace, or empty
// without one). Those that changed; where the last note was (`shown_note`), when it changed;
// the note's own rows when it changed or the picture changed beneath it. `shown_note`
// becomes where the note is now.
PictureRows RowsToShow(const Frame& frame, const Rect& note, Rect& shown_note);

// Builds each frame once for whichever front end shows it. The first frame has every row
// changed.
class FrameBuilder {
 public:
  FrameBuilder();
  // The frame at virtual at_us; `changed` as in Frame (nothing is rendered without it).
  Frame Build(const Console& console, int64_t at_us, bool changed);
  // Empty: no note.
  void SetNote(const std::string& text);
  const Note& note() const { return note_; }

 private:
  // The text rows drawn again since the last picture: all of them, or those whose cells
  // differ from what the picture shows.
  void BuildText(const Console& console, int64_t at_us, bool all);

  Picture picture_;
  Picture plane_;
  Picture last_plane_;
  PictureRows rows_;
  PictureRows plane_rows_;
  bool built_ = false;
  uint64_t plane_revision_ = 0;
  // What the picture shows of the text: in play one row or two change a frame, and the
  // rest need not be drawn or compared again.
  std::array<std::array<TextCell, kColumns>, kRows> shown_cells_{};
  std::array<GlyphRecord, kUserGlyphCount> shown_glyphs_{};
  bool shown_hidden_ = false;
  std::vector<uint8_t> band_;  // a text row's dots as they were, to find what changed
  Note note_;
  bool note_changed_ = false;
};

}  // namespace gulborin
