// SPDX-License-Identifier: GPL-2.0-or-later
// The glyph set: the game's pattern data, and keeping and giving back the user's patterns.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "console/machine/console.h"
#include "console_fixture.h"
#include "game_state.h"
#include "glyphs/glyph_set.h"

namespace gulborin {
namespace {

using testing::ConsoleRig;

// The machine starts with the headless host's patterns, which stand for the user's own.
struct GlyphRig : ConsoleRig {
  // The glyph operations traced so far, without time stamps.
  std::vector<std::string> GlyphOps() const {
    std::vector<std::string> ops;
    for (std::string& op : Ops()) {
      if (op.rfind("ReadGlyph", 0) == 0 || op.rfind("DefineGlyph", 0) == 0) ops.push_back(op);
    }
    return ops;
  }
  Game game;
};

std::string Hex(int code) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", code);
  return text;
}

TEST(GlyphTable, HoldsTheGamesPatternsInCodeOrder) {
  struct Case {
    uint16_t code;
    std::array<uint16_t, 16> rows;
  };
  const Case cases[] = {
      {0x7621,
       {0x8001, 0x8001, 0x8001, 0xC003, 0xC003, 0xC003, 0xFC3F, 0xFE7F, 0xFFFF, 0xFFFF, 0xFFFF,
        0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
      {0x7626,
       {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x03C0, 0x03C0,
        0x0180, 0x0180, 0x0000, 0x0000, 0x0000}},
      {0x762E,
       {0x0000, 0x0000, 0xC003, 0xFC3F, 0xFE7F, 0xFFFF, 0xFFFF, 0x87E1, 0x87E1, 0xFFFF, 0xFFFF,
        0x300C, 0xD81B, 0x0C30, 0x03C0, 0x0000}},
      {0x763B,
       {0x0000, 0x0000, 0x0000, 0x00E0, 0x00FC, 0x80FF, 0xE0FF, 0xF8FF, 0xFCFF, 0x9E99, 0x9F99,
        0xFFFF, 0xFFFF, 0xFCF0, 0x30C0, 0x0000}},
      {0x7647,
       {0x0FF0, 0x0FF0, 0x0FF0, 0xFFF0, 0xFFF0, 0xFFF0, 0xFFFF, 0xFFFF, 0xFFFF, 0x03C0, 0x03C0,
        0x0180, 0x0180, 0x0000, 0x0000, 0x0000}},
  };
  for (const Case& c : cases) {
    const size_t base = static_cast<size_t>(c.code - 0x7621) * 17;
    EXPECT_EQ(GlyphTable[base], 0x0202) << Hex(c.code);
    for (size_t row = 0; row < 16; ++row) {
      EXPECT_EQ(GlyphTable[base + 1 + row], c.rows[row]) << Hex(c.code) << " row " << row + 1;
    }
  }
  // The codes the game never shows are blank records, the last one included.
  const uint16_t blanks[] = {0x7627, 0x7628, 0x7629, 0x7637, 0x7638, 0x7639, 0x763C,
                             0x763D, 0x763E, 0x763F, 0x7640, 0x7641, 0x7642, 0x7648,
                             0x7649, 0x764A, 0x764B, 0x764C, 0x764D, 0x764E, 0x764F};
  for (uint16_t code : blanks) {
    const size_t base = static_cast<size_t>(code - 0x7621) * 17;
    EXPECT_EQ(GlyphTable[base], 0x0202) << Hex(code);
    for (size_t row = 1; row <= 16; ++row) EXPECT_EQ(GlyphTable[base + row], 0) << Hex(code);
  }
  // Every shown pattern has a lit dot somewhere, so none was left out.
  for (uint16_t code = 0x7621; code <= 0x764F; ++code) {
    if (std::find(std::begin(blanks), std::end(blanks), code) != std::end(blanks)) continue;
    const size_t base = static_cast<size_t>(code - 0x7621) * 17;
    bool lit = false;
    for (size_t row = 1; row <= 16; ++row) lit = lit || GlyphTable[base + row] != 0;
    EXPECT_TRUE(lit) << Hex(code);
  }
}

TEST(InstallGlyphs, KeepsAllFortyEightPatternsBeforeDefiningAny) {
  GlyphRig rig;
  InstallGlyphs(rig.console, rig.game);
  std::vector<std::string> expected;
  for (int code = 0x7621; code <= 0x7650; ++code) expected.push_back("ReadGlyph " + Hex(code));
  for (int code = 0x7621; code <= 0x7650; ++code) expected.push_back("DefineGlyph " + Hex(code));
  EXPECT_EQ(rig.GlyphOps(), expected);
  for (int n = 0; n < 48; ++n) {
    EXPECT_EQ(rig.game.SavedGlyphs[n], HeadlessUserGlyph(static_cast<uint16_t>(0x7621 + n))) << n;
  }
}

TEST(InstallGlyphs, DefinesTheGamesPatternsAsLeftThenRightByte) {
  GlyphRig rig;
  InstallGlyphs(rig.console, rig.game);
  struct Case {
    uint16_t code;
    int row;  // 1..16
    uint8_t left, right;
  };
  const Case cases[] = {
      {0x7621, 1, 0x01, 0x80},   // the two middle dots
      {0x7626, 10, 0xC0, 0x03},  // the arch: two dots at each outer edge
      {0x7624, 1, 0x03, 0xFF},
      {0x763A, 10, 0x79, 0x99},
  };
  for (const Case& c : cases) {
    const GlyphRecord& record = *rig.console.UserGlyph(c.code);
    EXPECT_EQ(record[0], 0x02);
    EXPECT_EQ(record[1], 0x02);
    EXPECT_EQ(record[2 * c.row], c.left) << Hex(c.code);
    EXPECT_EQ(record[2 * c.row + 1], c.right) << Hex(c.code);
  }
  GlyphRecord blank{};
  blank[0] = blank[1] = 0x02;
  for (uint16_t code : {uint16_t{0x7627}, uint16_t{0x764F}, uint16_t{0x7650}}) {
    EXPECT_EQ(*rig.console.UserGlyph(code), blank) << Hex(code);
  }
  // The codes the game does not use keep the user's patterns.
  for (uint16_t code = 0x7651; code <= kLastUserGlyph; ++code) {
    EXPECT_EQ(*rig.console.UserGlyph(code), HeadlessUserGlyph(code)) << Hex(code);
  }
}

TEST(RestoreGlyphs, GivesEveryPatternBackByteForByte) {
  GlyphRig rig;
  InstallGlyphs(rig.console, rig.game);
  const size_t installOps = rig.GlyphOps().size();
  RestoreGlyphs(rig.console, rig.game);
  const std::vector<std::string> ops = rig.GlyphOps();
  std::vector<std::string> restore(ops.begin() + static_cast<std::ptrdiff_t>(installOps),
                                   ops.end());
  std::vector<std::string> expected;
  for (int code = 0x7621; code <= 0x7650; ++code) expected.push_back("DefineGlyph " + Hex(code));
  EXPECT_EQ(restore, expected);
  // Also the codes the game leaves blank, and those it never touched.
  for (uint16_t code = kFirstUserGlyph; code <= kLastUserGlyph; ++code) {
    EXPECT_EQ(*rig.console.UserGlyph(code), HeadlessUserGlyph(code)) << Hex(code);
  }
}

}  // namespace
}  // namespace gulborin
