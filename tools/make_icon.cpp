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

#include "glyphs/glyph_set.h"

namespace {

uint32_t Crc(const std::string& bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void Be32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void Chunk(std::string& png, const char* type, const std::string& data) {
  Be32(png, static_cast<uint32_t>(data.size()));
  const std::string body = std::string(type, 4) + data;
  png += body;
  Be32(png, Crc(body));
}

// A zlib stream of stored (uncompressed) deflate blocks: an icon is small.
std::string Stored(const std::string& raw) {
  std::string z = "\x78\x01";
  size_t at = 0;
  do {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    const bool last = at + n == raw.size();
    z += static_cast<char>(last ? 1 : 0);
    z += static_cast<char>(n & 0xFF);
    z += static_cast<char>(n >> 8);
    z += static_cast<char>(~n & 0xFF);
    z += static_cast<char>((~n >> 8) & 0xFF);
    z.append(raw, at, n);
    at += n;
  } while (at < raw.size());
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  Be32(z, (b << 16) | a);
  return z;
}

}  // namespace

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
  std::string raw;
  raw.reserve(static_cast<size_t>(size) * (size * 4 + 1));
  for (int y = 0; y < size; ++y) {
    raw += '\0';  // no filter
    for (int x = 0; x < size; ++x) {
      // Corners outside the rounding are transparent.
      const int cx = x < radius ? radius - x : (x >= size - radius ? x - (size - radius - 1) : 0);
      const int cy = y < radius ? radius - y : (y >= size - radius ? y - (size - radius - 1) : 0);
      const bool inside = cx * cx + cy * cy <= radius * radius;
      const int gx = (x - origin) / cell;
      const int gy = (y - origin) / cell;
      const bool lit = x >= origin && y >= origin && gx < 16 && gy < 16 && dot(gx, gy);
      const uint8_t r = lit ? 255 : 0;
      raw += static_cast<char>(r);
      raw += '\0';
      raw += '\0';
      raw += static_cast<char>(inside ? 255 : 0);
    }
  }
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  Be32(header, static_cast<uint32_t>(size));
  Be32(header, static_cast<uint32_t>(size));
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA
  Chunk(png, "IHDR", header);
  Chunk(png, "IDAT", Stored(raw));
  Chunk(png, "IEND", "");
  FILE* out = std::fopen(argv[2], "wb");
  if (!out || std::fwrite(png.data(), 1, png.size(), out) != png.size() || std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}
