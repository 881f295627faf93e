// SPDX-License-Identifier: GPL-2.0-or-later
// Generates the character generator's font ROM from Unifont's hex file and a 16-dot JIS font:
//   make_font_rom unifont_jp.hex OUT.cpp [JIS16.bdf [--only TEXT...]]
//
// OUT.cpp defines what console/machine/font_rom.h declares:
//  - the half-width set: 256 patterns of 16 rows x 8 dots. 0x20..0x7E are JIS X 0201 roman
//    as the PC-98 shows it (0x5C the yen sign, 0x7E the overline), 0xA1..0xDF the
//    half-width katakana; every other byte is blank;
//  - a 16x16 pattern for every JIS X 0208 code the machine's character set holds (the
//    code goes JIS -> Shift-JIS -> Unicode through glibc's CP932 converter, EUC-JP where
//    CP932 has nothing); a full-width character that Unifont draws only 8 dots wide takes
//    the 16x16 pattern of the JIS font (a BDF file indexed by JIS code, such as Debian's
//    Shinonome converted by pcf2bdf) where it has one, and is widened by doubling every
//    dot only where it has none;
//  - the JIS -> Unicode table, and the other Unicode spellings of JIS characters (from
//    EUC-JP) so that texts written either way convert.
// With --only, the full-width set holds just the characters that occur in the TEXT files (read
// as UTF-8): the browser's build, whose download carries the ROM, keeps what the game's own
// texts can show and leaves out the thousands of kanji it never writes. A code left out has no
// pattern and no Unicode, so a text that asks for it fails to convert instead of drawing blank.
// The tool prints nothing unless something fails; the counts go into OUT.cpp's header.
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kJisSide = 94;  // rows and cells 0x21..0x7E

// Unifont: code point -> dot rows as hex digits (32 for 8 wide, 64 for 16 wide).
using Unifont = std::map<char32_t, std::string>;

bool LoadUnifont(const char* path, Unifont& font) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::string bits = line.substr(colon + 1);
    if (bits.size() != 32 && bits.size() != 64) continue;
    font[static_cast<char32_t>(std::stoul(line.substr(0, colon), nullptr, 16))] = bits;
  }
  return !font.empty();
}

uint8_t HexByte(const std::string& hex, size_t at) {
  return static_cast<uint8_t>(std::stoul(hex.substr(at, 2), nullptr, 16));
}

// 16 rows of 8 dots. A 16-wide image is narrowed by keeping a dot where either of its two
// source dots is set (Unifont draws no half-width character that way today).
std::optional<std::array<uint8_t, 16>> HalfPattern(const Unifont& font, char32_t cp) {
  const auto it = font.find(cp);
  if (it == font.end()) return std::nullopt;
  std::array<uint8_t, 16> rows{};
  for (size_t r = 0; r < 16; ++r) {
    if (it->second.size() == 32) {
      rows[r] = HexByte(it->second, r * 2);
    } else {
      const unsigned wide =
          (unsigned{HexByte(it->second, r * 4)} << 8) | HexByte(it->second, r * 4 + 2);
      unsigned narrow = 0;
      for (int d = 0; d < 8; ++d) {
        if (wide & (3u << (14 - 2 * d))) narrow |= 0x80u >> d;
      }
      rows[r] = static_cast<uint8_t>(narrow);
    }
  }
  return rows;
}

// 16 rows of two bytes; an 8-wide image is widened, each dot doubled.
std::optional<std::array<uint8_t, 32>> FullPattern(const Unifont& font, char32_t cp,
                                                   bool& widened) {
  const auto it = font.find(cp);
  widened = false;
  if (it == font.end()) return std::nullopt;
  std::array<uint8_t, 32> rows{};
  for (size_t r = 0; r < 16; ++r) {
    if (it->second.size() == 64) {
      rows[r * 2] = HexByte(it->second, r * 4);
      rows[r * 2 + 1] = HexByte(it->second, r * 4 + 2);
    } else {
      widened = true;
      const unsigned narrow = HexByte(it->second, r * 2);
      unsigned wide = 0;
      for (int d = 0; d < 8; ++d) {
        if (narrow & (0x80u >> d)) wide |= 0xC000u >> (2 * d);
      }
      rows[r * 2] = static_cast<uint8_t>(wide >> 8);
      rows[r * 2 + 1] = static_cast<uint8_t>(wide & 0xFF);
    }
  }
  return rows;
}

// A 16-dot JIS font in BDF: JIS code -> 16 rows of two bytes, placed in the 16x16 cell by
// each glyph's bounding box.
using JisFont = std::map<int, std::array<uint8_t, 32>>;

bool LoadJisBdf(const char* path, JisFont& font) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  int ascent = 14;
  int code = -1;
  int w = 0, h = 0, x = 0, y = 0;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (key == "FONT_ASCENT") {
      words >> ascent;
    } else if (key == "ENCODING") {
      words >> code;
    } else if (key == "BBX") {
      words >> w >> h >> x >> y;
    } else if (key == "BITMAP") {
      std::array<uint8_t, 32> rows{};
      const int top = ascent - (y + h);
      bool fits = code >= 0x2121 && code <= 0x7E7E && w <= 16 && x >= 0 && top >= 0 &&
                  top + h <= 16 && x + w <= 16;
      for (int r = 0; r < h && std::getline(in, line); ++r) {
        if (!fits) continue;
        unsigned bits = static_cast<unsigned>(std::stoul(line, nullptr, 16));
        // A row has as many hex digits as its width needs, left-aligned.
        bits <<= 16 - 4 * static_cast<int>(line.size() < 4 ? line.size() : 4);
        bits >>= x;
        rows[static_cast<size_t>((top + r) * 2)] = static_cast<uint8_t>(bits >> 8);
        rows[static_cast<size_t>((top + r) * 2 + 1)] = static_cast<uint8_t>(bits & 0xFF);
      }
      if (fits) font[code] = rows;
      code = -1;
    }
  }
  return !font.empty();
}

// One multibyte character through iconv to a single code point.
class Decoder {
 public:
  explicit Decoder(const char* charset) : cd_(iconv_open("UTF-32LE", charset)) {}
  ~Decoder() {
    if (ok()) iconv_close(cd_);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  char32_t Decode(const std::string& bytes) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string in = bytes;
    char* in_ptr = in.data();
    size_t in_left = in.size();
    std::array<char, 16> out{};
    char* out_ptr = out.data();
    size_t out_left = out.size();
    if (iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left) == static_cast<size_t>(-1)) return 0;
    if (in_left != 0 || out.size() - out_left != 4) return 0;
    uint32_t cp = 0;
    for (int i = 3; i >= 0; --i) cp = (cp << 8) | static_cast<uint8_t>(out[static_cast<size_t>(i)]);
    return cp;
  }

 private:
  iconv_t cd_;
};

std::string SjisBytes(int row, int cell) {
  const int lead = ((row - 0x21) >> 1) + (row <= 0x5E ? 0x81 : 0xC1);
  int trail;
  if (row & 1) {
    trail = cell + (cell < 0x60 ? 0x1F : 0x20);
  } else {
    trail = cell + 0x7E;
  }
  return {static_cast<char>(lead), static_cast<char>(trail)};
}

std::string EucBytes(int row, int cell) {
  return {static_cast<char>(row | 0x80), static_cast<char>(cell | 0x80)};
}

// Every code point in the file, read as UTF-8; bytes that are not UTF-8 are passed over.
bool AddCharacters(const char* path, std::set<char32_t>& found) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<uint8_t>(text[at]);
    const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    bool whole = at + static_cast<size_t>(extra) < text.size();
    for (int i = 1; whole && i <= extra; ++i) {
      const auto next = static_cast<uint8_t>(text[at + static_cast<size_t>(i)]);
      whole = (next & 0xC0) == 0x80;
      cp = cp << 6 | (next & 0x3F);
    }
    if (whole && (extra > 0 || lead < 0x80)) found.insert(cp);
    at += whole ? static_cast<size_t>(extra) + 1 : 1;
  }
  return true;
}

void WriteBytes(std::ostream& out, const uint8_t* bytes, size_t n) {
  out << '{';
  for (size_t i = 0; i < n; ++i) {
    if (i) out << ',';
    out << unsigned{bytes[i]};
  }
  out << '}';
}

}  // namespace

int main(int argc, char** argv) {
  const bool only = argc > 4 && std::strcmp(argv[4], "--only") == 0;
  if ((argc != 3 && argc != 4 && !only) || (only && argc == 5)) {
    std::cerr << "usage: make_font_rom UNIFONT_HEX OUT.cpp [JIS16.bdf [--only TEXT...]]\n";
    return 2;
  }
  std::set<char32_t> wanted;
  for (int i = 5; only && i < argc; ++i) {
    if (!AddCharacters(argv[i], wanted)) {
      std::cerr << "make_font_rom: cannot read " << argv[i] << '\n';
      return 1;
    }
  }
  Unifont font;
  if (!LoadUnifont(argv[1], font)) {
    std::cerr << "make_font_rom: cannot read Unifont from " << argv[1] << '\n';
    return 1;
  }
  JisFont jis_font;
  if (argc >= 4 && !LoadJisBdf(argv[3], jis_font)) {
    std::cerr << "make_font_rom: cannot read a 16-dot JIS font from " << argv[3] << '\n';
    return 1;
  }
  Decoder cp932("CP932");
  Decoder euc("EUC-JP");
  if (!cp932.ok() || !euc.ok()) {
    std::cerr << "make_font_rom: glibc iconv has no CP932 or EUC-JP converter\n";
    return 1;
  }

  // The half-width set.
  std::array<std::array<uint8_t, 16>, 256> half{};
  int half_count = 0;
  for (int b = 0x20; b <= 0xDF; ++b) {
    char32_t cp = 0;
    if (b <= 0x7E) {
      cp = b == 0x5C ? U'\u00A5' : b == 0x7E ? U'\u203E' : static_cast<char32_t>(b);
    } else if (b >= 0xA1) {
      cp = static_cast<char32_t>(0xFF61 + (b - 0xA1));
    }
    if (cp == 0) continue;
    const auto rows = HalfPattern(font, cp);
    if (!rows) {
      std::cerr << "make_font_rom: Unifont lacks half-width U+" << std::hex << unsigned{cp} << '\n';
      continue;
    }
    half[static_cast<size_t>(b)] = *rows;
    ++half_count;
  }

  // JIS X 0208.
  std::vector<char32_t> unicode(kJisSide * kJisSide, 0);
  std::vector<std::pair<char32_t, int>> aliases;  // other spelling -> JIS index
  std::vector<int> slot(kJisSide * kJisSide, 0);  // 0: no pattern; else 1 + pattern index
  std::vector<std::array<uint8_t, 32>> patterns;
  int mapped = 0, widened_count = 0, from_euc = 0, from_jis_font = 0;
  std::vector<char32_t> missing;
  for (int row = 0x21; row <= 0x7E; ++row) {
    for (int cell = 0x21; cell <= 0x7E; ++cell) {
      const int index = (row - 0x21) * kJisSide + (cell - 0x21);
      char32_t cp = cp932.Decode(SjisBytes(row, cell));
      const char32_t euc_cp = euc.Decode(EucBytes(row, cell));
      if (cp == 0 && euc_cp != 0) {
        cp = euc_cp;
        ++from_euc;
      } else if (euc_cp != 0 && euc_cp != cp) {
        aliases.emplace_back(euc_cp, index);
      }
      if (cp == 0) continue;
      if (only && !wanted.count(cp) && !wanted.count(euc_cp)) {
        // Its other spelling goes with it.
        if (!aliases.empty() && aliases.back().second == index) aliases.pop_back();
        continue;
      }
      ++mapped;
      unicode[static_cast<size_t>(index)] = cp;
      bool widened = false;
      auto rows = FullPattern(font, cp, widened);
      if (!rows) {
        missing.push_back(cp);
        continue;
      }
      if (widened) {
        // Unifont has only a half-width image: a real 16-dot pattern where there is one.
        if (const auto it = jis_font.find(0x2121 + (row - 0x21) * 256 + (cell - 0x21));
            it != jis_font.end()) {
          rows = it->second;
          ++from_jis_font;
        } else {
          ++widened_count;
        }
      }
      patterns.push_back(*rows);
      slot[static_cast<size_t>(index)] = static_cast<int>(patterns.size());
    }
  }

  std::ostringstream out;
  out << "// Generated by make_font_rom from Unifont (GNU Unifont Glyphs, GPL-2+)"
      << (jis_font.empty() ? "" : " and a 16-dot JIS font") << ". Do not edit.\n"
      << "// Half-width patterns: " << half_count
      << ". JIS X 0208 codes mapped to Unicode: " << mapped << " (" << from_euc
      << " through EUC-JP), with a pattern: " << patterns.size() << " (" << from_jis_font
      << " from the JIS font where Unifont is 8 dots wide, " << widened_count
      << " widened from 8 dots).\n";
  if (only) out << "// Only the characters of " << argc - 5 << " texts.\n";
  if (!missing.empty()) {
    out << "// Without a Unifont image:";
    for (char32_t cp : missing) out << " U+" << std::hex << unsigned{cp} << std::dec;
    out << "\n";
  }
  out << "#include \"console/machine/font_rom.h\"\n\nnamespace gulborin {\nnamespace {\n\n";
  out << "const uint8_t kHalf[256][16] = {\n";
  for (const auto& rows : half) {
    WriteBytes(out, rows.data(), rows.size());
    out << ",\n";
  }
  out << "};\n\nconst uint8_t kFull[" << patterns.size() + 1 << "][32] = {\n{},\n";
  for (const auto& rows : patterns) {
    WriteBytes(out, rows.data(), rows.size());
    out << ",\n";
  }
  out << "};\n\nconst uint16_t kFullSlot[" << kJisSide * kJisSide << "] = {";
  for (size_t i = 0; i < slot.size(); ++i) out << (i == 0 ? "\n" : i % 32 ? "," : ",\n") << slot[i];
  out << "\n};\n\n}  // namespace\n\n";
  out << "const char32_t kJisUnicode[kJisSide * kJisSide] = {";
  for (size_t i = 0; i < unicode.size(); ++i)
    out << (i == 0 ? "\n" : i % 16 ? "," : ",\n") << unsigned{unicode[i]};
  out << "\n};\n\nconst JisAlias kJisAliases[] = {\n";
  for (const auto& [cp, index] : aliases) {
    out << "{" << unsigned{cp} << "," << 0x2121 + (index / kJisSide) * 256 + index % kJisSide
        << "},\n";
  }
  if (aliases.empty()) out << "{0,0},\n";  // an array has at least one element
  out << "};\nconst size_t kJisAliasCount = " << aliases.size() << ";\n\n";
  out << "const uint8_t* HalfWidthPattern(uint8_t byte) { return kHalf[byte]; }\n\n"
      << "const uint8_t* FullWidthPattern(uint16_t jis) {\n"
      << "  const int row = jis >> 8, cell = jis & 0xFF;\n"
      << "  if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) return nullptr;\n"
      << "  const uint16_t slot = kFullSlot[(row - 0x21) * kJisSide + (cell - 0x21)];\n"
      << "  return slot ? kFull[slot] : nullptr;\n}\n\n}  // namespace gulborin\n";

  const std::string text = out.str();
  // Write through a temporary name so that a failed run leaves no half-written ROM.
  const std::string tmp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream file(tmp, std::ios::binary);
    file << text;
    if (!file) {
      std::cerr << "make_font_rom: cannot write " << tmp << '\n';
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[2]) != 0) {
    std::cerr << "make_font_rom: cannot write " << argv[2] << ": " << std::strerror(errno) << '\n';
    return 1;
  }
  return 0;
}
