#include "console/picture.h"

#include "console/font_rom.h"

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

namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;
constexpr uint8_t kBlankRows[32] = {};

// Draws one character of `width` dots (8, or 16 for a full-width one) at dot column x of
// text row `row` (0-based). pattern holds 16 rows of width / 8 bytes each.
void DrawCharacter(Picture& out, int x, int row, const uint8_t* pattern, int width, uint8_t colour,
                   bool hidden) {
  const bool reverse = (colour & 8) != 0;
  const bool blink_off = (colour & 16) != 0 && hidden;
  const uint8_t ink = colour & 7;
  const int visible = x + width > kPlaneWidth ? kPlaneWidth - x : width;  // a glyph at column 80
  const unsigned all = (1u << width) - 1;
  const int bytes = width / 8;
  uint8_t* line = out.data() + static_cast<size_t>(row * kCellHeight) * kPlaneWidth + x;
  for (int r = 0; r < kCellHeight; ++r, line += kPlaneWidth) {
    unsigned bits = pattern[r * bytes];
    if (bytes == 2) bits = bits << 8 | pattern[r * bytes + 1];
    // The PC-98 hides a blinking character's dots first and reverses after, so a blinking
    // reverse cell is a solid block in its hidden phase.
    if (blink_off) bits = 0;
    if (reverse) bits = ~bits & all;
    if (bits == 0) continue;
    for (int d = 0; d < visible; ++d) {
      if (bits & (1u << (width - 1 - d))) line[d] = ink;
    }
  }
}

}  // namespace

void RenderPicture(const Console& console, int64_t at_us, Picture& out) {
  out.resize(static_cast<size_t>(kPlaneWidth) * kPlaneHeight);
  // The graphics plane; colour 0 shows as the backdrop.
  std::array<uint8_t, 8> shown = {0, 1, 2, 3, 4, 5, 6, 7};
  shown[0] = static_cast<uint8_t>(console.Backdrop() & 7);
  uint8_t* dot = out.data();
  for (int y = 0; y < kPlaneHeight; ++y) {
    for (int x = 0; x < kPlaneWidth; ++x) *dot++ = shown[console.Dot(x, y) & 7];
  }

  const bool hidden = BlinkHidden(at_us);
  for (int row = 1; row <= kRows; ++row) {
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
}

}  // namespace gulborin
