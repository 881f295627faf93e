// Draws the desktop icon at build time from the game's own 30-point invader (glyph 0x762A,
// first frame): its 16x16 dots in the title's red on a black tile, each dot a square of
// pixels, written as an RGBA PNG.
//
//   make_icon SIZE OUT.png
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/picture.h"
#include "glyphs/glyph_set.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_icon SIZE OUT.png\n");
    return 2;
  }
  const int size = std::atoi(argv[1]);
  if (size < 20 || size > 1024) {
    std::fprintf(stderr, "make_icon: size %s out of 20..1024\n", argv[1]);
    return 2;
  }
  // GlyphTable holds 17 values a code from 0x7621: the size word, then the 16 rows, each
  // the right byte times 256 plus the left byte; bit 7 of a byte is its leftmost dot.
  constexpr int kInvader = 0x762A - 0x7621;
  auto dot = [](int x, int y) {
    const uint16_t row = gulborin::GlyphTable[static_cast<size_t>(kInvader * 17 + 1 + y)];
    const uint8_t byte = x < 8 ? static_cast<uint8_t>(row & 0xFF) : static_cast<uint8_t>(row >> 8);
    return (byte >> (7 - x % 8)) & 1;
  };
  // 16 dots and a margin of two dots each side on a rounded black tile.
  const int cell = size / 20;
  const int origin = (size - 16 * cell) / 2;
  const int radius = size / 8;
  std::vector<uint8_t> rgba;
  rgba.reserve(static_cast<size_t>(size) * static_cast<size_t>(size) * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Corners outside the rounding are transparent.
      const int cx = x < radius ? radius - x : (x >= size - radius ? x - (size - radius - 1) : 0);
      const int cy = y < radius ? radius - y : (y >= size - radius ? y - (size - radius - 1) : 0);
      const bool inside = cx * cx + cy * cy <= radius * radius;
      const int gx = (x - origin) / cell;
      const int gy = (y - origin) / cell;
      const bool lit = x >= origin && y >= origin && gx < 16 && gy < 16 && dot(gx, gy);
      rgba.insert(rgba.end(), {static_cast<uint8_t>(lit ? 255 : 0), 0, 0,
                               static_cast<uint8_t>(inside ? 255 : 0)});
    }
  }
  if (!gulborin::WriteRgbaPng(argv[2], size, size, rgba)) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
