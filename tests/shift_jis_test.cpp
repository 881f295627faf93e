// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/machine/shift_jis.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace gulborin {
namespace {

// Shift-JIS back to UTF-8 the way a reader of the screen would see it.
std::string ToUtf8(const std::string& sjis) {
  std::string out;
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto byte = static_cast<uint8_t>(sjis[i]);
    // A lead byte at the very end of the text has no trail byte to pair with, so it takes the
    // half-width branch instead of reading past the end.
    if (IsSjisLead(byte) && i + 1 < sjis.size()) {
      const uint16_t jis = SjisToJis(byte, static_cast<uint8_t>(sjis[i + 1]));
      EXPECT_NE(jis, 0) << "at byte " << i;
      AppendUtf8(out, JisToUnicode(jis));
      // The trail byte is already used up; without this step it would be read again as a character
      // of its own.
      ++i;
    } else {
      AppendUtf8(out, HalfWidthToUnicode(byte));
    }
  }
  return out;
}

TEST(ShiftJis, GameTextsConvertAndComeBack) {
  struct Case {
    const char* utf8;
    size_t bytes;        // the width the game counts
    const char* starts;  // the first Shift-JIS bytes
  };
  // Full-width characters count two bytes and half-width ones count one: seven katakana and "("
  // make 7 * 2 + 1 = 15. In the last text the half-width voicing mark is a byte of its own, so
  // "ｶﾞ" is two bytes.
  const Case cases[] = {
      {"ＰＬＡＹＥＲ　１　　ＲＥＡＤＹ！", 32, "\x82\x6F\x82\x6B"},
      {"★★★　ＧＡＭＥ　ＯＶＥＲ　★★★", 34, "\x81\x9A\x81\x9A"},
      {"スピードアップ(", 15, "\x83\x58\x83\x73\x81\x5B"},
      {" 左上にある [ESC] キーで終了できます。", 38, " \x8D\xB6\x8F\xE3"},
      {"ｱｲｳ ｶﾞ", 6, "\xB1\xB2\xB3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    const std::string sjis = Sjis(c.utf8);
    EXPECT_EQ(sjis.size(), c.bytes);
    EXPECT_EQ(sjis.substr(0, std::string(c.starts).size()), c.starts);
    EXPECT_EQ(ToUtf8(sjis), c.utf8);
  }
}

TEST(ShiftJis, ByteCodesAndJisCodes) {
  struct Case {
    uint8_t lead, trail;
    uint16_t jis;
  };
  // A lead byte covers two JIS rows of 94 cells: trails 0x40..0x9E without 0x7F give the odd row,
  // 0x9F..0xFC the even one. Leads 0x81..0x9F reach row 0x5E, so 0xE0 goes on at 0x5F. For 0xEB
  // 0xCE, the lead is 11 past 0xE0, which gives rows 0x75 and 0x76; the trail is in the upper
  // half, so the row is 0x76 and the cell 0x21 + (0xCE - 0x9F) = 0x50.
  const Case cases[] = {
      {0x81, 0x40, 0x2121},                        // first code
      {0x81, 0x7E, 0x215F}, {0x81, 0x80, 0x2160},  // either side of the 0x7F gap
      {0x81, 0x9E, 0x217E}, {0x81, 0x9F, 0x2221},  // an odd row ends, the even row begins
      {0x88, 0x9F, 0x3021},                        // the first kanji
      {0x9F, 0xFC, 0x5E7E}, {0xE0, 0x40, 0x5F21},  // across the 0xA0..0xDF hole
      {0xEB, 0x9F, 0x7621}, {0xEB, 0xCE, 0x7650},  // the game's glyphs
      {0xEF, 0xFC, 0x7E7E},                        // last code
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << int{c.lead} << " " << int{c.trail});
    EXPECT_TRUE(IsSjisLead(c.lead));
    EXPECT_EQ(SjisToJis(c.lead, c.trail), c.jis);
    EXPECT_EQ(JisToSjis(c.jis),
              std::string({static_cast<char>(c.lead), static_cast<char>(c.trail)}));
  }
  // All 94 * 94 codes go out and come back, so no two of them can share a byte pair. The size is
  // asserted first because the next line indexes both bytes.
  for (int row = 0x21; row <= 0x7E; ++row) {
    for (int cell = 0x21; cell <= 0x7E; ++cell) {
      const auto jis = static_cast<uint16_t>(row << 8 | cell);
      const std::string s = JisToSjis(jis);
      ASSERT_EQ(s.size(), 2u);
      ASSERT_EQ(SjisToJis(static_cast<uint8_t>(s[0]), static_cast<uint8_t>(s[1])), jis);
    }
  }
}

TEST(ShiftJis, InvalidCodesGiveNothing) {
  for (int b : {0x00, 0x20, 0x7F, 0x80, 0xA0, 0xB1, 0xDF, 0xFD, 0xFF}) {
    EXPECT_FALSE(IsSjisLead(static_cast<uint8_t>(b))) << b;
  }
  for (int b : {0x81, 0x9F, 0xE0, 0xEB, 0xFC})
    EXPECT_TRUE(IsSjisLead(static_cast<uint8_t>(b))) << b;
  // Bad trails lie just below, inside and just above the valid ranges. 0xF0 and 0xFC pass as lead
  // bytes, yet their pairs give 0: the rows end at 0x7E, which lead 0xEF already reaches.
  const std::pair<uint8_t, uint8_t> bad_pairs[] = {{0x81, 0x3F}, {0x81, 0x7F}, {0x81, 0xFD},
                                                   {0x80, 0x40}, {0xA0, 0x40}, {0xF0, 0x40},
                                                   {0xFC, 0xFC}};
  for (const auto& [lead, trail] : bad_pairs)
    EXPECT_EQ(SjisToJis(lead, trail), 0) << int{lead} << " " << int{trail};
  // Apart from zero, each code has just one byte a step outside 0x21..0x7E: the cell too low, the
  // cell too high, the row too low, the row too high.
  for (int jis : {0x0000, 0x2120, 0x217F, 0x2021, 0x7F21}) {
    EXPECT_EQ(JisToSjis(static_cast<uint16_t>(jis)), "") << std::hex << jis;
    EXPECT_EQ(JisToUnicode(static_cast<uint16_t>(jis)), 0u) << std::hex << jis;
  }
  EXPECT_EQ(JisToUnicode(0x2921), 0u);  // row 9 holds nothing
  EXPECT_EQ(JisToUnicode(0x7621), 0u);  // the user-defined area is no character of the set
  for (int b : {0x00, 0x1F, 0x7F, 0x80, 0xA0, 0xE0, 0xFF})
    EXPECT_EQ(HalfWidthToUnicode(static_cast<uint8_t>(b)), 0u) << b;
}

TEST(ShiftJis, OtherSpellingsOfTheSameCharacter) {
  struct Case {
    const char* utf8;
    const char* sjis;
  };
  // Several spellings share one code, so these texts cannot all come back unchanged and only the
  // way into Shift-JIS is checked.
  const Case cases[] = {
      {"～", "\x81\x60"}, {"〜", "\x81\x60"},  // CP932's and JIS's wave dash
      {"－", "\x81\x7C"}, {"−", "\x81\x7C"},  {"¥", "\x5C"},     {"\\", "\x5C"},
      {"‾", "\x7E"},      {"~", "\x7E"},      {"≒", "\x81\xE0"},  // row 2, not NEC's copy in row 13
      {"①", "\x87\x40"},                                          // NEC's row 13
      {"\r\n", "\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Sjis(c.utf8), c.sjis) << c.utf8;
}

TEST(ShiftJis, TextsThatAreNoShiftJisThrow) {
  // The first five are malformed UTF-8; the last two are well formed but have no code in the set.
  // Both kinds must throw, not drop or replace the character.
  const char* bad[] = {
      "\x80",              // a lone continuation byte
      "abc\xE3\x82",       // cut short
      "\xC0\xAF",          // overlong
      "\xED\xA0\x80",      // a surrogate
      "\xF8\x88\x80\x80",  // no such lead
      "한",                // no Hangul in JIS X 0208
      "😀",
  };
  for (const char* s : bad) EXPECT_THROW(Sjis(s), std::invalid_argument) << s;
}

TEST(ShiftJis, GlyphsAndUtf8) {
  EXPECT_EQ(Glyph(0x7621), "\xEB\x9F");
  EXPECT_EQ(Glyph(0x7650), "\xEB\xCE");
  // Glyph gives Shift-JIS bytes, so it is joined to what Sjis returns and not put into the UTF-8
  // text. Cell 0x2A is nine past 0x21, hence trail 0x9F + 9 = 0xA8.
  EXPECT_EQ(Sjis("A") + Glyph(0x762A) + Sjis("Ｂ"), "A\xEB\xA8\x82\x61");
  // 0x2121 is a valid JIS code but no user glyph, and 0x767F has a cell past 0x7E; Glyph throws
  // for both, where JisToSjis answers a bad code with an empty string.
  EXPECT_THROW(Glyph(0x2121), std::invalid_argument);
  EXPECT_THROW(Glyph(0x767F), std::invalid_argument);

  // The values sit on both sides of each change in length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
  // and 0x10000.
  const std::pair<char32_t, const char*> utf8[] = {{U'A', "A"},
                                                   {0x7F, "\x7F"},
                                                   {0x80, "\xC2\x80"},
                                                   {0x7FF, "\xDF\xBF"},
                                                   {0x800, "\xE0\xA0\x80"},
                                                   {0xFFFF, "\xEF\xBF\xBF"},
                                                   {0x10000, "\xF0\x90\x80\x80"},
                                                   {0x1F600, "\xF0\x9F\x98\x80"}};
  for (const auto& [cp, bytes] : utf8) {
    // The text starts non-empty to show that AppendUtf8 adds to it and keeps what was there.
    std::string out = "x";
    AppendUtf8(out, cp);
    EXPECT_EQ(out, std::string("x") + bytes) << std::hex << unsigned{cp};
  }
}

}  // namespace
}  // namespace gulborin
