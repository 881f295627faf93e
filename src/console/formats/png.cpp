// SPDX-License-Identifier: GPL-2.0-or-later
// A small PNG writer of our own: one IDAT holding a zlib stream of a single deflate block
// with the fixed Huffman codes and a greedy LZ77 match search, which is plenty for a
// picture of eight flat colours.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "console/formats/picture.h"
#include "console/drive/replace_file.h"

namespace gulborin {
namespace {

// Flattens a picture into rows led by a filter byte, compresses them and frames the result as PNG
// chunks. WritePng stores palette indexes and WriteRgbaPng four bytes a dot; both check the size
// first and then share WritePngFile, which builds the complete PNG in memory before ReplaceFile
// puts it in place. Inside Deflate one BitWriter carries unfinished bits from symbol to symbol, so
// symbols must be put in stream order and flushed before the checksum is appended.
const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  return table;
}

uint32_t Crc32(const std::string& bytes, size_t from) {
  const auto& table = CrcTable();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = from; i < bytes.size(); ++i) {
    c = table[(c ^ static_cast<uint8_t>(bytes[i])) & 0xFF] ^ (c >> 8);
  }
  return c ^ 0xFFFFFFFFu;
}

// Reducing at each byte keeps both sums below 65521, so each fits its 16 bits. For the single byte
// 97, a and b both become 98 and the result is 0x00620062.
uint32_t Adler32(const std::string& bytes) {
  uint32_t a = 1, b = 0;
  for (char ch : bytes) {
    a = (a + static_cast<uint8_t>(ch)) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

void PutBig32(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// Bits go out least significant first, as deflate packs them.
class BitWriter {
 public:
  explicit BitWriter(std::string& out) : out_(out) {}
  // value must have no bits set above count, or they would be mixed into the next symbol. Fewer
  // than 8 bits stay pending between calls: Deflate's opening Put(1, 1) and Put(1, 2) leave 3 bits
  // holding binary 011.
  void Put(uint32_t value, int count) {
    acc_ |= static_cast<uint64_t>(value) << fill_;
    fill_ += count;
    while (fill_ >= 8) {
      out_.push_back(static_cast<char>(acc_ & 0xFF));
      acc_ >>= 8;
      fill_ -= 8;
    }
  }
  // Huffman codes are defined most significant bit first.
  void PutCode(uint32_t code, int length) {
    uint32_t reversed = 0;
    // Code 0x30 of length 8, 00110000, becomes 00001100, so that Put sends its top bit first.
    for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
    Put(reversed, length);
  }
  // Pads the last partial byte with zero bits; nothing is added when the output already ends on a
  // byte boundary.
  void Flush() {
    if (fill_ > 0) out_.push_back(static_cast<char>(acc_ & 0xFF));
    acc_ = 0;
    fill_ = 0;
  }

 private:
  std::string& out_;
  uint64_t acc_ = 0;
  int fill_ = 0;
};

// The fixed code has four ranges of 8, 9, 7 and 8 bits. Literal 65 becomes 0x71 in 8 bits, and the
// end-of-block symbol 256 becomes seven zero bits.
void PutLiteralOrLength(BitWriter& bits, int symbol) {
  if (symbol < 144) {
    bits.PutCode(static_cast<uint32_t>(0x30 + symbol), 8);
  } else if (symbol < 256) {
    bits.PutCode(static_cast<uint32_t>(0x190 + symbol - 144), 9);
  } else if (symbol < 280) {
    bits.PutCode(static_cast<uint32_t>(symbol - 256), 7);
  } else {
    bits.PutCode(static_cast<uint32_t>(0xC0 + symbol - 280), 8);
  }
}

constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Needs length 3..258 and distance 1..32768; a smaller value would walk the index below zero.
// Length 20 and distance 100 give l = 12, so symbol 269 with 2 extra bits holding 1, then d = 13
// with 5 extra bits holding 3.
void PutMatch(BitWriter& bits, int length, int distance) {
  int l = 28;
  while (kLengthBase[static_cast<size_t>(l)] > length) --l;
  PutLiteralOrLength(bits, 257 + l);
  bits.Put(static_cast<uint32_t>(length - kLengthBase[static_cast<size_t>(l)]),
           kLengthExtra[static_cast<size_t>(l)]);
  int d = 29;
  while (kDistanceBase[static_cast<size_t>(d)] > distance) --d;
  bits.PutCode(static_cast<uint32_t>(d), 5);
  bits.Put(static_cast<uint32_t>(distance - kDistanceBase[static_cast<size_t>(d)]),
           kDistanceExtra[static_cast<size_t>(d)]);
}

// The zlib stream (RFC 1950) of one final fixed-Huffman deflate block (RFC 1951).
std::string Deflate(const std::string& data) {
  constexpr int kWindow = 32768;
  constexpr int kMaxMatch = 258;
  constexpr int kMaxTries = 16;
  constexpr int kHashBits = 15;
  std::string out = "\x78\x01";
  BitWriter bits(out);
  bits.Put(1, 1);  // final block
  bits.Put(1, 2);  // fixed Huffman codes
  const int n = static_cast<int>(data.size());
  const auto byte = [&](int i) { return static_cast<uint8_t>(data[static_cast<size_t>(i)]); };
  // Hash chains: head holds the newest position for a hash and prev links each inserted position
  // to the one before it, with -1 ending the chain. prev needs no initial values because insert
  // fills an entry before head can lead to it.
  std::unique_ptr<int[]> head(new int[1 << kHashBits]);
  std::unique_ptr<int[]> prev(new int[static_cast<size_t>(n) + 1]);
  for (int i = 0; i < (1 << kHashBits); ++i) head[i] = -1;
  const auto hash = [&](int i) {
    const uint32_t v = uint32_t{byte(i)} << 16 | uint32_t{byte(i + 1)} << 8 | byte(i + 2);
    // The product wraps at 32 bits and its top 15 bits index head. Different triples can share a
    // slot, so the search below compares the actual bytes.
    return static_cast<int>((v * 2654435761u) >> (32 - kHashBits));
  };
  const auto insert = [&](int i) {
    // The last two positions have no three bytes left to hash.
    if (i + 2 >= n) return;
    const int h = hash(i);
    prev[i] = head[h];
    head[h] = i;
  };
  int i = 0;
  while (i < n) {
    int best_length = 0, best_distance = 0;
    if (i + 2 < n) {
      const int limit = n - i < kMaxMatch ? n - i : kMaxMatch;
      int tries = kMaxTries;
      // Candidates run from newest to oldest, so the first one beyond the window ends the search,
      // and the strict comparison below keeps the nearest of equally long matches.
      for (int c = head[hash(i)]; c >= 0 && i - c <= kWindow && tries-- > 0; c = prev[c]) {
        int length = 0;
        // The earlier string may run into the bytes being matched, which deflate allows. Ten equal
        // bytes become one literal and a match of length 9 at distance 1.
        while (length < limit &&
               data[static_cast<size_t>(c + length)] == data[static_cast<size_t>(i + length)]) {
          ++length;
        }
        if (length > best_length) {
          best_length = length;
          best_distance = i - c;
          if (length == limit) break;
        }
      }
    }
    // A hash collision can yield a match of one or two bytes, for which deflate has no length
    // symbol.
    if (best_length >= 3) {
      PutMatch(bits, best_length, best_distance);
      // Positions inside the match are inserted too, so that later matches can start there.
      for (int k = 0; k < best_length; ++k) insert(i + k);
      i += best_length;
    } else {
      PutLiteralOrLength(bits, byte(i));
      insert(i);
      ++i;
    }
  }
  PutLiteralOrLength(bits, 256);  // end of block
  // The checksum must begin on a byte boundary. It covers the uncompressed data, not the deflate
  // output.
  bits.Flush();
  PutBig32(out, Adler32(data));
  return out;
}

// The length counts data alone, while the CRC covers the type and the data but not the length.
// Empty data, as for IEND, still gives a full chunk.
void PutChunk(std::string& png, const char* type, const std::string& data) {
  PutBig32(png, static_cast<uint32_t>(data.size()));
  const size_t from = png.size();
  png += type;
  png += data;
  PutBig32(png, Crc32(png, from));
}

}  // namespace

namespace {

// Signature, the chunks, IEND; the file is written whole or not at all.
bool WritePngFile(const std::filesystem::path& path, const std::string& header,
                  const std::string& palette, const std::string& raw) {
  std::string png = "\x89PNG\r\n\x1A\n";
  PutChunk(png, "IHDR", header);
  if (!palette.empty()) PutChunk(png, "PLTE", palette);
  PutChunk(png, "IDAT", Deflate(raw));
  PutChunk(png, "IEND", "");
  return ReplaceFile(path, png);
}

std::string Header(int width, int height, const char* depth_and_type) {
  std::string header;
  PutBig32(header, static_cast<uint32_t>(width));
  PutBig32(header, static_cast<uint32_t>(height));
  header += std::string(depth_and_type, 2);
  // The explicit length is needed because a string built from the bare literal would stop at its
  // first zero byte.
  header += std::string("\x00\x00\x00", 3);  // deflate, adaptive filters, no interlace
  return header;
}

}  // namespace

bool WritePng(const std::filesystem::path& path, const Picture& picture) {
  // The row loop reads exactly this many dots, so a picture of another size is refused before
  // anything is written.
  if (picture.size() != static_cast<size_t>(kPlaneWidth) * kPlaneHeight) {
    errno = EINVAL;
    return false;
  }
  std::string palette;
  for (const Rgb& c : kPalette) {
    palette.push_back(static_cast<char>(c.r));
    palette.push_back(static_cast<char>(c.g));
    palette.push_back(static_cast<char>(c.b));
  }
  std::string raw;
  raw.reserve(static_cast<size_t>(kPlaneWidth + 1) * kPlaneHeight);
  for (int y = 0; y < kPlaneHeight; ++y) {
    raw.push_back(0);  // filter: none
    const auto* line = picture.data() + static_cast<size_t>(y) * kPlaneWidth;
    // The mask keeps each index inside the eight-entry palette.
    for (int x = 0; x < kPlaneWidth; ++x) raw.push_back(static_cast<char>(line[x] & 7));
  }
  return WritePngFile(path, Header(kPlaneWidth, kPlaneHeight, "\x08\x03"), palette, raw);
}

bool WriteRgbaPng(const std::filesystem::path& path, int width, int height,
                  const std::vector<uint8_t>& rgba) {
  // The signs are tested first, since the casts would turn a negative size into a huge one.
  if (width <= 0 || height <= 0 ||
      rgba.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    errno = EINVAL;
    return false;
  }
  std::string raw;
  raw.reserve((static_cast<size_t>(width) * 4 + 1) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    const auto* line = rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    raw.append(reinterpret_cast<const char*>(line), static_cast<size_t>(width) * 4);
  }
  // The empty palette makes WritePngFile leave out PLTE, as the dots carry their own colours.
  return WritePngFile(path, Header(width, height, "\x08\x06"), "", raw);
}

}  // namespace gulborin
