// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/formats/picture.h"

#include <cstring>

#include "console/machine/font_rom.h"

namespace gulborin {

const std::array<Rgb, 8> kPalette = {{
    {0, 0, 0},        // black
    {0, 0, 255},      // blue
    {0, 255, 0},      // green
    {0, 255, 255},    // cyan
    {255, 0, 0},      // red
    {255, 0, 255},    // magenta
    {255, 255, 0},    // yellow
    {255, 255, 255},  // white
}};

bool BlinkHidden(int64_t at_us) {
  int64_t phase = at_us % kBlinkCycleUs;
  if (phase < 0) phase += kBlinkCycleUs;
  return phase >= kBlinkCycleUs - kBlinkCycleUs / 4;
}

int64_t NextBlinkChange(int64_t at_us) {
  int64_t phase = at_us % kBlinkCycleUs;
  if (phase < 0) phase += kBlinkCycleUs;
  const int64_t hide = kBlinkCycleUs - kBlinkCycleUs / 4;
  return at_us - phase + (phase < hide ? hide : kBlinkCycleUs);
}

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr uint8_t kBlankRows[32] = {};
constexpr uint64_t kOnes = 0x0101010101010101u;

// For each 8-dot pattern byte, 0xFF in the bytes of its lit dots, in memory order (the
// leftmost dot in the lowest address).
constexpr std::array<uint64_t, 256> kDotMasks = [] {
  std::array<uint64_t, 256> masks{};
  for (unsigned b = 0; b < 256; ++b) {
    for (int d = 0; d < 8; ++d) {
      if (b & (0x80u >> d)) masks[b] |= uint64_t{0xFF} << (8 * d);
    }
  }
  return masks;
}();

// Lights the dots of one 8-dot pattern byte in eight picture dots.
inline void PutByte(uint8_t* dots, uint8_t bits, uint64_t ink) {
  if (bits == 0) return;
  uint64_t w;
  std::memcpy(&w, dots, 8);
  const uint64_t mask = kDotMasks[bits];
  w = (w & ~mask) | (ink & mask);
  std::memcpy(dots, &w, 8);
}

// Draws one character, 8 dots wide or 16 for a full-width one, at dot column x of text row
// `row` (0-based). pattern holds 16 rows of width / 8 bytes each.
void DrawCharacter(Picture& out, int x, int row, const uint8_t* pattern, int width, uint8_t colour,
                   bool hidden) {
  const uint8_t flip = (colour & 8) ? 0xFF : 0x00;
  // The PC-98 hides a blinking character's dots first and reverses after, so a blinking
  // reverse cell is a solid block in its hidden phase.
  const bool blink_off = (colour & 16) != 0 && hidden;
  const uint64_t ink = kOnes * (colour & 7u);
  const int bytes = width / 8;
  const int shown =
      x + width > kPlaneWidth ? 1 : bytes;  // a glyph at column 80 loses its right half
  uint8_t* line = out.data() + static_cast<size_t>(row * kCellHeight) * kPlaneWidth + x;
  for (int r = 0; r < kCellHeight; ++r, line += kPlaneWidth) {
    for (int b = 0; b < shown; ++b) {
      const uint8_t bits = blink_off ? 0 : pattern[r * bytes + b];
      PutByte(line + 8 * b, static_cast<uint8_t>(bits ^ flip), ink);
    }
  }
}

}  // namespace

void RenderPicture(const Console& console, int64_t at_us, Picture& out) {
  RenderPlane(console, out);
  RenderText(console, at_us, out);
}

void RenderPlane(const Console& console, Picture& out) {
  out.resize(static_cast<size_t>(kPlaneWidth) * kPlaneHeight);
  // The graphics plane; colour 0 shows as the backdrop.
  // Eight dots at a time: keep the colour bits, and put the backdrop where a dot is 0.
  const uint64_t backdrop = kOnes * static_cast<uint64_t>(console.Backdrop() & 7);
  uint8_t* dot = out.data();
  for (int y = 0; y < kPlaneHeight; ++y) {
    for (int x = 0; x < kPlaneWidth; x += 8, dot += 8) {
      const auto at = [&](int i) { return uint64_t{console.Dot(x + i, y)} << (8 * i); };
      uint64_t w = at(0) | at(1) | at(2) | at(3) | at(4) | at(5) | at(6) | at(7);
      w &= kOnes * 7;
      const uint64_t lit = (w | w >> 1 | w >> 2) & kOnes;
      w |= (kOnes & ~lit) * 0xFF & backdrop;
      std::memcpy(dot, &w, 8);
    }
  }
}

void RenderText(const Console& console, int64_t at_us, Picture& out) {
  const bool hidden = BlinkHidden(at_us);
  for (int row = 1; row <= kRows; ++row) RenderTextRow(console, row, hidden, out);
}

void RenderTextRow(const Console& console, int row, bool hidden, Picture& out) {
  for (int column = 1; column <= kColumns; ++column) {
    const TextCell& cell = console.Cell(row, column);
    const int x = (column - 1) * kCellWidth;
    switch (cell.kind) {
      case CellKind::Blank:
        break;
      case CellKind::Half:
        DrawCharacter(out, x, row - 1, HalfWidthPattern(cell.byte), 8, cell.colour, hidden);
        break;
      case CellKind::Left:
      case CellKind::Right: {
        // Either half starts a whole glyph over this cell and the next: a lone right half
        // left behind by an overwrite shows its full character one cell to the right.
        const uint8_t* pattern = nullptr;
        if (cell.jis >= kFirstUserGlyph && cell.jis <= kLastUserGlyph) {
          const GlyphRecord* record = console.UserGlyph(cell.jis);
          if (record) pattern = record->data() + 2;
        } else {
          pattern = FullWidthPattern(cell.jis);
        }
        DrawCharacter(out, x, row - 1, pattern ? pattern : kBlankRows, 16, cell.colour, hidden);
        ++column;
        break;
      }
    }
  }
}

}  // namespace gulborin
