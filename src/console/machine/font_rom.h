// SPDX-License-Identifier: GPL-2.0-or-later
// The character generator's fixed patterns, generated at build time from Unifont.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gulborin {

// 16 rows of 8 dots (bit 7 leftmost) for a half-width byte; a blank pattern for bytes
// without a character.
const uint8_t* HalfWidthPattern(uint8_t byte);
// 16 rows of two bytes (left 8 dots first) for a JIS X 0208 code, or nullptr when the
// code holds no character.
const uint8_t* FullWidthPattern(uint16_t jis);

// JIS X 0208 rows and cells both run 0x21..0x7E.
inline constexpr int kJisSide = 94;
// Unicode of each JIS code as the machine's character set (CP932) has it, row by row from
// 0x2121; 0 where the code holds no character.
extern const char32_t kJisUnicode[kJisSide * kJisSide];
// The other Unicode spelling of a JIS character where the plain JIS X 0208 mapping differs
// from CP932 (U+301C WAVE DASH for 0x2141, which CP932 reads as U+FF5E).
struct JisAlias {
  char32_t unicode;
  uint16_t jis;
};
extern const JisAlias kJisAliases[];
extern const size_t kJisAliasCount;

}  // namespace gulborin
