// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/machine/font_rom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console/machine/shift_jis.h"
#include "temp_dir.h"

namespace gulborin {
namespace {

bool Blank(const uint8_t* rows, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    if (rows[i]) return false;
  }
  return true;
}

// JIS X 0208 proper: rows 1..8 of symbols and kana, rows 16..84 of kanji.
bool Jis0208Row(int row) { return (row >= 0x21 && row <= 0x28) || (row >= 0x30 && row <= 0x74); }

TEST(FontRom, EveryJisX0208CharacterHasAPattern) {
  int characters = 0;
  for (int row = 0x21; row <= 0x7E; ++row) {
    for (int cell = 0x21; cell <= 0x7E; ++cell) {
      const auto jis = static_cast<uint16_t>(row << 8 | cell);
      const char32_t cp = JisToUnicode(jis);
      const uint8_t* pattern = FullWidthPattern(jis);
      EXPECT_EQ(pattern != nullptr, cp != 0) << std::hex << jis;
      if (!Jis0208Row(row) || cp == 0) continue;
      ++characters;
      if (jis == 0x2121) continue;  // the ideographic space
      EXPECT_FALSE(Blank(pattern, 32)) << std::hex << jis << " U+" << unsigned{cp};
    }
  }
  EXPECT_EQ(characters, 6879);  // the size of JIS X 0208
  EXPECT_EQ(JisToUnicode(0x3021), U'亜');
  EXPECT_EQ(JisToUnicode(0x7426), U'熙');        // the last kanji
  EXPECT_NE(FullWidthPattern(0x2D21), nullptr);  // NEC's circled one
  for (int none : {0x2921, 0x2F7E, 0x7427, 0x7621, 0x7650, 0x2120, 0x7F21}) {
    EXPECT_EQ(FullWidthPattern(static_cast<uint16_t>(none)), nullptr) << std::hex << none;
  }
}

// Unifont draws these full-width characters only 8 dots wide; the ROM holds real 16-dot
// patterns for them instead of a doubled, squashed image.
TEST(FontRom, FullWidthCharactersThatUnifontDrawsNarrowAreRealSixteenDotPatterns) {
  for (int jis : {0x2179, 0x217A, 0x2621, 0x2728}) {  // ☆ ★ Α Ё
    SCOPED_TRACE(::testing::Message() << std::hex << jis);
    const uint8_t* p = FullWidthPattern(static_cast<uint16_t>(jis));
    ASSERT_NE(p, nullptr);
    bool left = false, right = false, doubled = true;
    int lit_rows = 0;
    for (int r = 0; r < 16; ++r) {
      const unsigned bits = unsigned{p[r * 2]} << 8 | p[r * 2 + 1];
      left |= p[r * 2] != 0;
      right |= p[r * 2 + 1] != 0;
      lit_rows += bits != 0;
      for (int d = 0; d < 16; d += 2) {
        doubled = doubled && ((bits >> (15 - d)) & 1) == ((bits >> (14 - d)) & 1);
      }
    }
    EXPECT_TRUE(left);
    EXPECT_TRUE(right);
    EXPECT_FALSE(doubled) << "every dot doubled: a widened half-width image";
    EXPECT_GE(lit_rows, 10);
  }
}

int DotsInRow(const uint8_t* rows, int r) { return __builtin_popcount(rows[r]); }

TEST(FontRom, HalfWidthSetIsJisX0201) {
  for (int b = 0; b < 256; ++b) {
    const bool character = (b >= 0x21 && b <= 0x7E) || (b >= 0xA1 && b <= 0xDF);
    EXPECT_EQ(!Blank(HalfWidthPattern(static_cast<uint8_t>(b)), 16), character) << std::hex << b;
  }
  // 0x5C is the yen sign: two crossbars, where a backslash has at most two dots a row.
  const uint8_t* yen = HalfWidthPattern(0x5C);
  int bars = 0;
  for (int r = 0; r < 16; ++r) bars += DotsInRow(yen, r) >= 5;
  EXPECT_EQ(bars, 2);
  // 0x7E is the overline: dots only near the top, where a tilde sits in the middle.
  const uint8_t* overline = HalfWidthPattern(0x7E);
  for (int r = 4; r < 16; ++r) EXPECT_EQ(overline[r], 0) << "row " << r;
  EXPECT_NE(std::memcmp(HalfWidthPattern('A'), HalfWidthPattern('B'), 16), 0);
}

// The numbers of the array that `name` opens in a generated ROM, up to its closing brace.
std::vector<unsigned> ArrayNumbers(const std::string& rom, const std::string& name) {
  std::vector<unsigned> numbers;
  size_t at = rom.find(name);
  if (at == std::string::npos) return numbers;
  at = rom.find("= {", at) + 3;
  const size_t end = rom.find("\n};", at);
  while (at < end) {
    if (rom[at] >= '0' && rom[at] <= '9') {
      size_t used = 0;
      numbers.push_back(static_cast<unsigned>(std::stoul(rom.substr(at, 12), &used)));
      at += used;
    } else {
      ++at;
    }
  }
  return numbers;
}

// The browser's ROM holds only the characters of the texts it is given, each exactly as the
// full ROM has it: the star from the JIS font, a character written in its other spelling too.
TEST(FontRom, AOnlyRomKeepsJustTheTextsCharactersWithTheirFullPatterns) {
  testing::TempDir dir("font-only");
  const std::string text = (dir.path() / "text.cpp").string();
  // 亜 ★, 〜 (the other spelling of 0x2141), a half-width ｱ, and bytes that are not UTF-8.
  std::ofstream(text, std::ios::binary) << "x = \"亜★\"; // 〜 ｱ \xff\xe4\n";
  const std::string rom_path = (dir.path() / "rom.cpp").string();
  const std::string tool = std::string(GULBORIN_FONT_ROM_TOOL) + " " GULBORIN_UNIFONT_HEX " ";
  ASSERT_EQ(std::system((tool + rom_path + " " + GULBORIN_JIS16_BDF + " --only " + text).c_str()),
            0);
  std::ostringstream read;
  read << std::ifstream(rom_path).rdbuf();
  const std::string rom = read.str();
  const std::vector<unsigned> patterns = ArrayNumbers(rom, "kFull[");
  const std::vector<unsigned> slots = ArrayNumbers(rom, "kFullSlot[");
  const std::vector<unsigned> unicode = ArrayNumbers(rom, "kJisUnicode[");
  ASSERT_EQ(slots.size(), size_t{kJisSide * kJisSide});
  ASSERT_EQ(unicode.size(), size_t{kJisSide * kJisSide});
  std::vector<int> kept;
  for (int i = 0; i < kJisSide * kJisSide; ++i) {
    const auto jis = static_cast<uint16_t>(0x2121 + (i / kJisSide) * 256 + i % kJisSide);
    EXPECT_EQ(slots[i] != 0, unicode[i] != 0) << std::hex << jis;
    if (!slots[i]) continue;
    kept.push_back(jis);
    EXPECT_EQ(unicode[i], JisToUnicode(jis)) << std::hex << jis;
    // Slot 0 is the empty "{}" that no code uses: it has no numbers to read.
    ASSERT_LE(slots[i] * 32, patterns.size());
    for (int b = 0; b < 32; ++b) {
      EXPECT_EQ(patterns[(slots[i] - 1) * 32 + b], FullWidthPattern(jis)[b]) << std::hex << jis;
    }
  }
  EXPECT_EQ(kept, (std::vector<int>{0x2141, 0x217A, 0x3021}));
  EXPECT_NE(rom.find("{12316,8513}"), std::string::npos) << "〜 as the other spelling of 0x2141";

  // A text that cannot be read is an error, and leaves no ROM behind.
  const std::string none = (dir.path() / "none.cpp").string();
  EXPECT_NE(std::system((tool + none + " " + GULBORIN_JIS16_BDF + " --only " + rom_path +
                         " " + (dir.path() / "missing.txt").string() + " 2>/dev/null").c_str()),
            0);
  EXPECT_FALSE(std::ifstream(none).good());
}

}  // namespace
}  // namespace gulborin
