// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/support/shown_text.h"

#include <cstdint>

namespace gulborin {

// Builds the quoted form in one pass over the bytes: decode a sequence, check it, then copy it
// whole or escape its first byte. An escape counts as one character though it prints four, so the
// output can be longer than max_characters. The dots appear only when bytes are left over.
std::string Shown(std::string_view word, size_t max_characters) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  size_t characters = 0;
  size_t i = 0;
  while (i < word.size() && characters < max_characters) {
    const auto byte = static_cast<uint8_t>(word[i]);
    // The length of a well-formed UTF-8 sequence starting here, 0 when there is none.
    size_t length = byte < 0x80                    ? 1
                    : byte >= 0xC2 && byte <= 0xDF ? 2
                    : byte >= 0xE0 && byte <= 0xEF ? 3
                    : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                   : 0;
    // The mask leaves the lead byte's payload bits: C3 A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
    uint32_t code = length == 1 ? byte : byte & (0x7Fu >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = i + k < word.size() ? static_cast<uint8_t>(word[i + k]) : 0;
      if ((next & 0xC0) != 0x80) {
        length = 0;
        break;
      }
      code = code << 6 | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past Unicode are not UTF-8 either.
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      length = 0;
    }
    const bool control = code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
    if (length == 0 || control || code == '\\') {
      // Only one byte is consumed, so a valid character right after a broken lead byte is still
      // shown as itself.
      out += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
      i += 1;
    } else {
      out.append(word.substr(i, length));
      i += length;
    }
    ++characters;
  }
  if (i < word.size()) out += "...";
  return out;
}

}  // namespace gulborin
