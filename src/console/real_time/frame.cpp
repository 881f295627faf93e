// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/real_time/frame.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "console/machine/font_rom.h"

namespace gulborin {
namespace {

// Keeps a picture of the console up to date and reports which dot rows changed. Build redraws the
// graphics plane when its revision moves, then BuildText redraws the text rows whose cells differ
// from those last shown. The remembered cells, glyphs and blink phase must therefore describe what
// picture_ holds. A note from SetNote stays outside the picture: NotePlace finds its rectangle,
// DrawNoteDots paints it, and RowsToShow adds the rows it affects.
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

// Marks the rows of `now` that differ from `last`; every row when `last` holds none.
void DifferingRows(const Picture& now, const Picture& last, PictureRows& rows) {
  if (last.size() != now.size()) {
    rows.set();
    return;
  }
  for (int y = 0; y < kPlaneHeight; ++y) {
    const size_t at = static_cast<size_t>(y) * kPlaneWidth;
    rows[static_cast<size_t>(y)] = std::memcmp(&now[at], &last[at], kPlaneWidth) != 0;
  }
}

// The note's lines, each cut to the width that fits.
std::vector<std::string> NoteLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (;;) {
    const size_t end = text.find('\n', from);
    // On the last line `end` is npos, so the difference is still huge, min picks the maximum width
    // and substr stops at the end of the text.
    lines.push_back(text.substr(from, std::min(end - from, size_t{Note::kMaxWidth})));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return lines;
}

size_t Widest(const std::vector<std::string>& lines) {
  size_t widest = 0;
  for (const std::string& line : lines) widest = std::max(widest, line.size());
  return widest;
}

// The text in the machine's half-width letters, a cell of ground round it (half a cell
// above and below) and a dot of border.
void DrawNote(Note& note, const std::vector<std::string>& lines) {
  // A one-line note of five letters is (5 + 2) * 8 = 56 dots wide and (1 + 1) * 16 = 32 high.
  const int w = static_cast<int>(Widest(lines) + 2) * kCellWidth;
  const int h = static_cast<int>(lines.size() + 1) * kCellHeight;
  note.size = {w, h};
  note.dots.assign(static_cast<size_t>(w) * h, Note::kGround);
  const auto dot = [&](int x, int y) -> uint8_t& {
    return note.dots[static_cast<size_t>(y) * w + x];
  };
  for (int x = 0; x < w; ++x) dot(x, 0) = dot(x, h - 1) = Note::kInk;
  for (int y = 0; y < h; ++y) dot(0, y) = dot(w - 1, y) = Note::kInk;
  // One constant serves both directions: 8 dots are a full cell across and half a cell down.
  constexpr int kPad = kCellWidth;
  for (size_t line = 0; line < lines.size(); ++line) {
    const int top = kPad + static_cast<int>(line) * kCellHeight;
    for (size_t i = 0; i < lines[line].size(); ++i) {
      const uint8_t* pattern = HalfWidthPattern(static_cast<uint8_t>(lines[line][i]));
      for (int y = 0; y < kCellHeight; ++y) {
        for (int x = 0; x < kCellWidth; ++x) {
          if (pattern[y] & (0x80 >> x)) {
            dot(kPad + static_cast<int>(i) * kCellWidth + x, top + y) = Note::kInk;
          }
        }
      }
    }
  }
}

}  // namespace

// Indexed by colour number. With shifts 16, 8 and 0 and opaque 0xFF000000, yellow (6) becomes
// 0xFFFFFF00.
std::array<uint32_t, 8> PaletteWords(int red_shift, int green_shift, int blue_shift,
                                     uint32_t opaque) {
  std::array<uint32_t, 8> words{};
  for (size_t i = 0; i < words.size(); ++i) {
    words[i] = opaque | uint32_t{kPalette[i].r} << red_shift |
               uint32_t{kPalette[i].g} << green_shift | uint32_t{kPalette[i].b} << blue_shift;
  }
  return words;
}

// Scales the note from a picture of size `shape` to `box` and centres it across. A 56x32 note,
// with a 640x400 shape in a 1280x800 box, becomes 112x64 at x offset 584 and aims for y offset 266
// - 32 = 234. An empty shape gives an empty rectangle, for which DrawNoteDots draws nothing.
Rect NotePlace(const Note& note, const Rect& box, Size shape) {
  if (shape.w <= 0 || shape.h <= 0) return {};
  const int w = note.size.w * box.w / shape.w;
  const int h = note.size.h * box.h / shape.h;
  // Clear of the score line when it fits below it: an edge through its letters garbles them.
  const int lowest = std::max(box.h - h, 0);
  // Held to `lowest` because clamp needs its lower bound not to exceed the upper one; in a low
  // box, staying inside it matters more than clearing the score.
  const int below_score = std::min(kCellHeight * box.h / kPlaneHeight, lowest);
  const int y = std::clamp(box.h / 3 - h / 2, below_score, lowest);
  return {box.x + (box.w - w) / 2, box.y + y, w, h};
}

// `place` is the whole scaled note and `shown` the part to paint, which must lie inside `place` or
// the source index leaves the note's dots. `pixels` points at the top left of `shown`. Each pixel
// takes the nearest source dot at or before it: at double height, rows 10 and 11 both read dot row
// 5.
void DrawNoteDots(const Note& note, const Rect& place, const Rect& shown, uint8_t* pixels,
                  int pitch, const std::array<uint32_t, 8>& colours) {
  if (note.dots.empty() || place.w <= 0 || place.h <= 0) return;
  for (int y = 0; y < shown.h; ++y) {
    const int from_y = (shown.y + y - place.y) * note.size.h / place.h;
    const uint8_t* from = &note.dots[static_cast<size_t>(from_y) * static_cast<size_t>(note.size.w)];
    // `pitch` counts bytes, so the step is taken before the cast to 32-bit pixels.
    auto* row = reinterpret_cast<uint32_t*>(pixels + static_cast<ptrdiff_t>(y) * pitch);
    for (int x = 0; x < shown.w; ++x) {
      row[x] = colours[from[(shown.x + x - place.x) * note.size.w / place.w] & 7];
    }
  }
}

// `shown_note` carries the note's last rectangle from call to call; the caller keeps it and this
// function replaces it. Both rectangles are in picture rows, and parts above or below the picture
// are ignored.
PictureRows RowsToShow(const Frame& frame, const Rect& note, Rect& shown_note) {
  PictureRows rows = frame.rows;
  const auto mark = [&](const Rect& r) {
    for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, kPlaneHeight); ++y) {
      rows.set(static_cast<size_t>(y));
    }
  };
  bool under_note = false;
  for (int y = std::max(note.y, 0); y < std::min(note.y + note.h, kPlaneHeight); ++y) {
    under_note = under_note || rows[static_cast<size_t>(y)];
  }
  // The old place needs its rows too, or a note that has gone or shrunk would leave dots behind.
  if (frame.note_changed) mark(shown_note);
  // One changed row beneath the note marks its full height, so the note is renewed as a whole.
  if (frame.note_changed || under_note) mark(note);
  shown_note = note;
  return rows;
}

FrameBuilder::FrameBuilder() { rows_.set(); }

// `changed` must also be true when only the blink phase flips, since without it neither the time
// nor the console is looked at and the last picture is returned with no rows marked.
Frame FrameBuilder::Build(const Console& console, int64_t at_us, bool changed) {
  if (!changed && built_) {
    rows_.reset();
    plane_rows_.reset();
  } else {
    // The plane changes at a wave's set-up and little else: in play it is drawn once and
    // only the text goes over a copy of it.
    bool all = !built_;
    if (!built_ || console.PlaneRevision() != plane_revision_) {
      // Keeps the previous plane for the comparison without copying it.
      last_plane_.swap(plane_);
      RenderPlane(console, plane_);
      DifferingRows(plane_, last_plane_, plane_rows_);
      plane_revision_ = console.PlaneRevision();
      // Text lies over the plane, so a new plane means composing every text row again.
      all = true;
    } else {
      plane_rows_.reset();
    }
    BuildText(console, at_us, all);
    built_ = true;
  }
  // Reported in one frame only, even if the console itself has not changed.
  const bool note_changed = note_changed_;
  note_changed_ = false;
  return {console, at_us, changed, picture_, rows_, plane_, plane_rows_, note_, note_changed};
}

void FrameBuilder::BuildText(const Console& console, int64_t at_us, bool all) {
  const bool hidden = BlinkHidden(at_us);
  // A blink or a pattern defined again can show anywhere: every row is drawn again then.
  all = all || hidden != shown_hidden_;
  shown_hidden_ = hidden;
  for (size_t i = 0; i < shown_glyphs_.size(); ++i) {
    const GlyphRecord& glyph = *console.UserGlyph(static_cast<uint16_t>(kFirstUserGlyph + i));
    if (glyph != shown_glyphs_[i]) {
      // The loop goes on after a difference: a glyph left stale here would force another full
      // redraw at the next build.
      shown_glyphs_[i] = glyph;
      all = true;
    }
  }
  // On the first build the old band is just a copy of the plane, never a shown picture, so
  // comparing with it proves nothing and the rows are marked regardless.
  const bool first = picture_.size() != plane_.size();
  if (first) picture_ = plane_;
  constexpr size_t kBand = static_cast<size_t>(kCellHeight) * kPlaneWidth;
  band_.resize(kBand);
  rows_.reset();
  for (int row = 1; row <= kRows; ++row) {
    auto& shown = shown_cells_[static_cast<size_t>(row - 1)];
    bool same = !all;
    for (int column = 1; same && column <= kColumns; ++column) {
      const TextCell& now = console.Cell(row, column);
      const TextCell& was = shown[static_cast<size_t>(column - 1)];
      same = now.kind == was.kind && now.byte == was.byte && now.jis == was.jis &&
             now.colour == was.colour;
    }
    if (same) continue;
    for (int column = 1; column <= kColumns; ++column) {
      shown[static_cast<size_t>(column - 1)] = console.Cell(row, column);
    }
    const size_t top = static_cast<size_t>(row - 1) * kBand;
    // The order matters: save the old dots for the comparison, put the bare plane back to wipe the
    // old text, then draw the new text.
    std::memcpy(band_.data(), &picture_[top], kBand);
    std::memcpy(&picture_[top], &plane_[top], kBand);
    RenderTextRow(console, row, hidden, picture_);
    for (int y = 0; y < kCellHeight; ++y) {
      const size_t at = static_cast<size_t>(y) * kPlaneWidth;
      // Marks single dot rows, not whole text rows: text row 3, y = 5 is dot row 37.
      rows_[static_cast<size_t>((row - 1) * kCellHeight + y)] =
          first || std::memcmp(&picture_[top + at], &band_[at], kPlaneWidth) != 0;
    }
  }
}

// The same text again costs nothing. An empty text leaves a blank note but still reports a change,
// so that the old one is taken off the screen.
void FrameBuilder::SetNote(const std::string& text) {
  if (text == note_.text) return;
  note_ = Note{};
  note_.text = text;
  note_changed_ = true;
  if (text.empty()) return;
  const std::vector<std::string> lines = NoteLines(text);
  DrawNote(note_, lines);
  const size_t widest = Widest(lines);
  for (const std::string& line : lines) {
    // Padded to equal length with a blank at each end, matching the width of the dot version.
    note_.cells.push_back(" " + line + std::string(widest - line.size(), ' ') + " ");
  }
  // Its middle line on the text row a third of the way down, as far up as a tall note
  // needs to stay on the screen.
  const int count = static_cast<int>(lines.size());
  // Three lines start one row higher than one line. The inner max keeps the upper bound at 1 or
  // more when there are more lines than rows.
  note_.row = std::clamp(kPlaneHeight / 3 / kCellHeight + 1 - (count - 1) / 2, 1,
                         std::max(kRows - count + 1, 1));
  // Columns count from 1; an odd spare cell ends up on the right.
  note_.column = (kColumns - static_cast<int>(widest + 2)) / 2 + 1;
}

}  // namespace gulborin
