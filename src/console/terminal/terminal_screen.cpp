// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/terminal/terminal_screen.h"

#include <algorithm>
#include <cstring>

#include "console/formats/picture.h"
#include "console/machine/shift_jis.h"
#include "console/terminal/stand_ins.h"

namespace gulborin {

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr int kCellDots = kCellWidth * kCellHeight;
constexpr uint16_t kFullWidthSpace = 0x2121;

// Wide (W) or fullwidth (F) in every terminal: the ranges the JIS X 0208 characters fall in.
bool AlwaysWide(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) ||
         (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
         (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
         (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF01 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6);
}

void SetText(TermCell& cell, std::string_view utf8) {
  const size_t n = std::min(utf8.size(), cell.text.size());
  std::memcpy(cell.text.data(), utf8.data(), n);
  cell.length = static_cast<uint8_t>(n);
}

void SetCodePoint(TermCell& cell, char32_t cp) {
  std::string utf8;
  AppendUtf8(utf8, cp);
  SetText(cell, utf8);
}

// The first UTF-8 character of s, and the rest.
std::string_view FirstCharacter(std::string_view s, std::string_view* rest) {
  size_t n = 1;
  while (n < s.size() && (static_cast<uint8_t>(s[n]) & 0xC0) == 0x80) ++n;
  if (rest) *rest = s.substr(n);
  return s.substr(0, n);
}

bool Ambiguous(std::string_view utf8) {
  // Block elements U+2580..U+258F and U+2592..U+2595 are ambiguous; the quadrants, U+2590,
  // U+2591 and braille are not.
  if (utf8.size() != 3 || static_cast<uint8_t>(utf8[0]) != 0xE2) return false;
  const auto b1 = static_cast<uint8_t>(utf8[1]);
  const auto b2 = static_cast<uint8_t>(utf8[2]);
  if (b1 != 0x96) return false;  // U+2580..U+25BF
  const int low = b2 & 0x3F;     // U+2580 + low
  return low <= 0x0F || (low >= 0x12 && low <= 0x15);
}

// The shapes a split cell may take: a block element and which of its dots it covers.
struct Shape {
  char32_t block;
  bool (*covers)(int x, int y);
};
constexpr Shape kShapes[] = {
    {U'▀', [](int, int y) { return y < 8; }},  {U'▄', [](int, int y) { return y >= 8; }},
    {U'▌', [](int x, int) { return x < 4; }},  {U'▐', [](int x, int) { return x >= 4; }},
    {U'▔', [](int, int y) { return y < 2; }},  {U'▁', [](int, int y) { return y >= 14; }},
    {U'▎', [](int x, int) { return x < 2; }},  {U'▏', [](int x, int) { return x < 1; }},
    {U'▕', [](int x, int) { return x >= 7; }},
};

template <typename Count>
uint8_t Majority(const std::array<Count, 8>& counts) {
  return static_cast<uint8_t>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

}  // namespace

void TerminalScreen::SetAmbiguousWide(bool wide) {
  if (wide == ambiguous_wide_) return;
  ambiguous_wide_ = wide;
  analysed_ = false;  // analyse again
}

void TerminalScreen::AnalysePlane(const Frame& frame) {
  // The plane changes at a wave's set-up and little else: in play, frames come and go
  // without a dot of it changing.
  shown_ = &frame.plane;
  for (int row = 0; row < kRows; ++row) {
    bool dirty = !analysed_;
    for (int y = row * kCellHeight; !dirty && y < (row + 1) * kCellHeight; ++y) {
      dirty = frame.plane_rows[static_cast<size_t>(y)];
    }
    if (!dirty) continue;
    for (int column = 0; column < kColumns; ++column) AnalyseCell(row, column);
  }
  analysed_ = true;
}

void TerminalScreen::AnalyseCell(int row, int column) {
  Under& under = under_[row][column];
  under = Under{};
  auto dot = [&](int x, int y) {
    return (*shown_)[static_cast<size_t>(row * kCellHeight + y) * kPlaneWidth +
                     column * kCellWidth + x];
  };
  for (int y = 0; y < kCellHeight; ++y)
    for (int x = 0; x < kCellWidth; ++x) ++under.counts[dot(x, y)];
  under.major = Majority(under.counts);
  int best_error = kCellDots - under.counts[under.major];
  if (best_error == 0 || ambiguous_wide_) return;  // block elements are ambiguous
  for (const Shape& shape : kShapes) {
    std::array<uint8_t, 8> in{}, out{};
    for (int y = 0; y < kCellHeight; ++y)
      for (int x = 0; x < kCellWidth; ++x) ++(shape.covers(x, y) ? in : out)[dot(x, y)];
    const uint8_t fg = Majority(in);
    const uint8_t bg = Majority(out);
    int covered = 0;
    for (const uint8_t n : in) covered += n;
    const int error = (covered - in[fg]) + (kCellDots - covered - out[bg]);
    if (fg != bg && error < best_error) {
      best_error = error;
      under.block = shape.block;
      under.block_fg = fg;
      under.block_bg = bg;
    }
  }
}

void TerminalScreen::ShowPlane(TermCell& cell, const Under& under) {
  cell = TermCell{};
  if (under.block) {
    SetCodePoint(cell, under.block);
    cell.fg = under.block_fg;
    cell.bg = under.block_bg;
    cell.unsure_width = true;
  } else {
    SetText(cell, " ");
    cell.bg = under.major;
  }
}

void TerminalScreen::Build(const Frame& frame, TermFrame& out) {
  AnalysePlane(frame);
  const Console& console = frame.console;
  const bool hidden = BlinkHidden(frame.at_us);
  out.blinking = false;
  for (int row = 1; row <= kRows; ++row) {
    auto& line = out.cells[row - 1];
    for (int column = 1; column <= kColumns; ++column) {
      const TextCell& cell = console.Cell(row, column);
      const Under& under = under_[row - 1][column - 1];
      TermCell& here = line[column - 1];
      here = TermCell{};
      const bool whole = cell.kind == CellKind::Left && column < kColumns &&
                         console.Cell(row, column + 1).kind == CellKind::Right &&
                         console.Cell(row, column + 1).jis == cell.jis;
      // A blank, and a space that is not reversed (the game erases with full-width
      // spaces): the graphics plane shows through.
      const bool space =
          (cell.colour & 8) == 0 && ((cell.kind == CellKind::Half && cell.byte == ' ') ||
                                     (whole && cell.jis == kFullWidthSpace));
      if (cell.kind == CellKind::Blank || space) {
        ShowPlane(here, under);
        if (whole) ShowPlane(line[column], under_[row - 1][column]);
        if (whole) ++column;
        continue;
      }
      // A character: its colour over what lies beneath.
      here.fg = cell.colour & 7;
      here.reverse = (cell.colour & 8) != 0;
      const bool blinks = (cell.colour & 16) != 0;
      out.blinking = out.blinking || blinks;
      const bool off = blinks && hidden;  // a hidden reverse cell is a solid block
      if (cell.kind == CellKind::Half) {
        here.bg = under.major;
        const char32_t cp = HalfWidthToUnicode(cell.byte);
        SetText(here, " ");
        if (!off && cp != 0) SetCodePoint(here, cp);
      } else if (!whole) {
        here.bg = under.major;
        ShowHalf(here, cell, off);
      } else {
        // Two cells' dots: up to 256 of one colour, more than a cell's count holds.
        std::array<int, 8> counts{};
        for (int c = 0; c < 8; ++c) counts[c] = under.counts[c] + under_[row - 1][column].counts[c];
        here.bg = Majority(counts);
        ShowWhole(here, line[column], cell.jis, off);
        ++column;
      }
    }
  }
}

void TerminalScreen::ShowHalf(TermCell& here, const TextCell& cell, bool off) const {
  // One half of a character whose other half was written over: a user glyph shows its
  // half of the stand-in, any other character a blank.
  SetText(here, " ");
  const StandIn* stand_in = FindStandIn(cell.jis);
  if (!stand_in || off) return;
  std::string_view second;
  const std::string_view first =
      FirstCharacter(ambiguous_wide_ ? stand_in->utf8_wide : stand_in->utf8, &second);
  const std::string_view half = cell.kind == CellKind::Left ? first : second;
  SetText(here, half);
  here.unsure_width = Ambiguous(half);
}

void TerminalScreen::ShowWhole(TermCell& here, TermCell& next, uint16_t jis, bool off) const {
  next = here;
  SetText(here, " ");
  SetText(next, " ");
  if (off) return;
  if (jis >= kFirstUserGlyph && jis <= kLastUserGlyph) {
    if (const StandIn* stand_in = FindStandIn(jis)) {
      std::string_view second;
      const std::string_view first =
          FirstCharacter(ambiguous_wide_ ? stand_in->utf8_wide : stand_in->utf8, &second);
      SetText(here, first);
      SetText(next, second);
      here.unsure_width = Ambiguous(first);
      next.unsure_width = Ambiguous(second);
    }
  } else if (const char32_t cp = JisToUnicode(jis); cp != 0) {
    SetCodePoint(here, cp);
    if (AlwaysWide(cp) || ambiguous_wide_) {
      next.length = 0;  // covered by this one
      next.text = {};
      here.unsure_width = !AlwaysWide(cp);
    } else {
      // One column here (the star in most terminals): a blank after it.
      here.unsure_width = true;
    }
  }
}

namespace {

void AppendInt(std::string& out, int value) { out += std::to_string(value); }

// ";3<n>" / ";4<n>" for the ANSI colour, ";38;2;r;g;b" / ";48;2;r;g;b" for the exact one.
void AppendColour(std::string& out, bool background, uint8_t colour, ColourDepth depth) {
  if (depth == ColourDepth::TrueColour) {
    const Rgb& rgb = kPalette[colour & 7];
    out += background ? ";48;2;" : ";38;2;";
    AppendInt(out, rgb.r);
    out += ';';
    AppendInt(out, rgb.g);
    out += ';';
    AppendInt(out, rgb.b);
  } else {
    out += background ? ";4" : ";3";
    AppendInt(out, kAnsiColour[colour & 7]);
  }
}

}  // namespace

void AppendNote(const Note& note, int row_offset, int column_offset, std::string& out) {
  if (note.text.empty()) return;
  // The terminal's own eight colours, whatever depth the picture goes in.
  for (size_t line = 0; line < note.cells.size(); ++line) {
    out += "\x1b[";
    AppendInt(out, note.row + static_cast<int>(line) + row_offset);
    out += ';';
    AppendInt(out, note.column + column_offset);
    out += "H\x1b[0";
    AppendColour(out, false, Note::kInk, ColourDepth::Ansi);
    AppendColour(out, true, Note::kGround, ColourDepth::Ansi);
    out += 'm';
    out += note.cells[line];
    out += "\x1b[0m";
  }
}

bool EncodeFrame(const TermFrame& from, const TermFrame& to, bool full, int row_offset,
                 int column_offset, std::string& out, ColourDepth depth) {
  const size_t start = out.size();
  out += "\x1b[?2026h";
  if (full) out += "\x1b[0m\x1b[2J";
  const size_t header = out.size();
  int cursor_row = -1, cursor_column = -1;  // where the next character goes; -1: unknown
  int fg = -1, bg = -1, reverse = -1;       // the current attributes; -1: unknown
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      const TermCell& cell = to.cells[row][column];
      if (cell.length == 0) continue;  // the right half of a wide character
      if (!full && cell == from.cells[row][column]) {
        // Unchanged, but a wide character's covered half may have changed with it.
        if (column + 1 >= kColumns || to.cells[row][column + 1].length != 0 ||
            from.cells[row][column + 1] == to.cells[row][column + 1])
          continue;
      }
      if (cursor_row != row || cursor_column != column) {
        out += "\x1b[";
        AppendInt(out, row + 1 + row_offset);
        out += ';';
        AppendInt(out, column + 1 + column_offset);
        out += 'H';
      }
      if (cell.fg != fg || cell.bg != bg || cell.reverse != (reverse == 1)) {
        out += "\x1b[0";
        AppendColour(out, false, cell.fg, depth);
        AppendColour(out, true, cell.bg, depth);
        if (cell.reverse) out += ";7";
        out += 'm';
        fg = cell.fg;
        bg = cell.bg;
        reverse = cell.reverse ? 1 : 0;
      }
      out.append(cell.text.data(), cell.length);
      const bool wide = column + 1 < kColumns && to.cells[row][column + 1].length == 0;
      cursor_row = row;
      cursor_column = cell.unsure_width ? -1 : column + (wide ? 2 : 1);
    }
  }
  if (out.size() == header && !full) {
    out.resize(start);
    return false;
  }
  out += "\x1b[0m\x1b[?2026l";
  return true;
}

}  // namespace gulborin
