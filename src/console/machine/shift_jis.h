// SPDX-License-Identifier: GPL-2.0-or-later
// Shift-JIS as the PC-98 text screen stores it, and the way to and from Unicode for the
// game's texts (kept as UTF-8 in the source) and for readable traces and dumps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gulborin {

// A byte that starts a two-byte (full-width) character.
bool IsSjisLead(uint8_t byte);
// The JIS code of a two-byte Shift-JIS character (0x81 0x40 -> 0x2121), or 0 if the pair
// is not one.
uint16_t SjisToJis(uint8_t lead, uint8_t trail);
// The two Shift-JIS bytes of a JIS code (0x7621 -> 0xEB 0x9F).
std::string JisToSjis(uint16_t jis);
// Unicode of a JIS X 0208 code, or 0 where the code holds no character.
char32_t JisToUnicode(uint16_t jis);
// Unicode of a half-width byte (ASCII 0x20..0x7E, katakana 0xA1..0xDF), or 0.
char32_t HalfWidthToUnicode(uint8_t byte);

// The game's texts: UTF-8 to Shift-JIS. Every character must exist in JIS X 0208 or the
// half-width set; anything else is a programming error and throws std::invalid_argument.
std::string Sjis(std::string_view utf8);
// A user glyph inside a game text (0x7621 -> "\xEB\x9F").
std::string Glyph(uint16_t jis);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace gulborin
