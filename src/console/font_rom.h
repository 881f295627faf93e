// The character generator's fixed patterns, generated at build time from Unifont.
#pragma once

#include <cstdint>

namespace gulborin {

// 16 rows of 8 dots (bit 7 leftmost) for a half-width byte; a blank pattern for bytes
// without a character.
const uint8_t* HalfWidthPattern(uint8_t byte);
// 16 rows of two bytes (left 8 dots first) for a JIS X 0208 code, or nullptr when the
// code holds no character.
const uint8_t* FullWidthPattern(uint16_t jis);

}  // namespace gulborin
