// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/machine/shift_jis.h"

#include <stdexcept>
#include <string>
#include <unordered_map>

#include "console/machine/font_rom.h"

namespace gulborin {
namespace {

// Converts between UTF-8, JIS codes and Shift-JIS bytes. A JIS code holds its row in the high byte
// and its cell in the low byte, both 0x21..0x7E. Sjis reads the text with NextCodePoint, looks
// each character up in ReverseTable and writes full-width ones through JisToSjis. The code
// converters answer unusable input with 0 or an empty string, while Sjis and Glyph throw.
constexpr uint16_t kFirstUser = 0x7621;
constexpr uint16_t kLastUser = 0x767E;

// Guards the arithmetic in JisToSjis and keeps the index in JisToUnicode inside kJisUnicode.
bool ValidJis(uint16_t jis) {
  const int row = jis >> 8, cell = jis & 0xFF;
  return row >= 0x21 && row <= 0x7E && cell >= 0x21 && cell <= 0x7E;
}

// Unicode -> what the text holds: a half-width byte (below 0x100) or a JIS code.
const std::unordered_map<char32_t, uint16_t>& ReverseTable() {
  // Built by the first call and only read after that. emplace leaves an existing key alone, so the
  // order of the steps below decides which code a character gets.
  static const std::unordered_map<char32_t, uint16_t> table = [] {
    std::unordered_map<char32_t, uint16_t> t;
    for (int b = 0xA1; b <= 0xDF; ++b) t.emplace(HalfWidthToUnicode(static_cast<uint8_t>(b)), b);
    // The PC-98 shows 0x5C and 0x7E as the yen sign and the overline.
    t.emplace(U'\u00A5', 0x5C);
    t.emplace(U'\u203E', 0x7E);
    // Where a character stands twice (NEC's row 13 repeats some of row 2), the lower code wins.
    for (int i = 0; i < kJisSide * kJisSide; ++i) {
      if (kJisUnicode[i] == 0) continue;
      // Turns the flat index back into row and cell: i = 94 is the first cell of the second row,
      // 0x2221.
      t.emplace(kJisUnicode[i],
                static_cast<uint16_t>(0x2121 + (i / kJisSide) * 256 + i % kJisSide));
    }
    // Last, so that an alias never displaces a character that the main table already has.
    for (size_t i = 0; i < kJisAliasCount; ++i)
      t.emplace(kJisAliases[i].unicode, kJisAliases[i].jis);
    return t;
  }();
  return table;
}

[[noreturn]] void BadUtf8(size_t at) {
  throw std::invalid_argument("malformed UTF-8 at byte " + std::to_string(at));
}

// Decodes one UTF-8 sequence at `at`, advancing it; throws on malformed input.
char32_t NextCodePoint(std::string_view s, size_t& at) {
  // Errors name the byte where the sequence starts, not the continuation byte that failed.
  const auto bad = [at] { BadUtf8(at); };
  // The caller must make sure that `at` is below s.size().
  const uint8_t b0 = static_cast<uint8_t>(s[at]);
  int extra;
  char32_t cp;
  if (b0 < 0x80) {
    extra = 0, cp = b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    extra = 1, cp = b0 & 0x1Fu;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, cp = b0 & 0x0Fu;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, cp = b0 & 0x07u;
  } else {
    BadUtf8(at);
  }
  if (at + static_cast<size_t>(extra) >= s.size()) bad();  // cut short
  for (int i = 1; i <= extra; ++i) {
    const uint8_t b = static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    if ((b & 0xC0) != 0x80) bad();
    cp = (cp << 6) | (b & 0x3Fu);
  }
  // The smallest value each length may carry. 0xC0 0x80 decodes to 0 with one extra byte, below
  // 0x80, so this overlong form is refused, as are surrogates.
  static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) bad();
  at += static_cast<size_t>(extra) + 1;
  return cp;
}

}  // namespace

// The gap 0xA0..0xDF between the two ranges holds the half-width katakana, which are single bytes.
bool IsSjisLead(uint8_t byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Each lead byte covers two JIS rows: trails up to 0x9E belong to the first, trails from 0x9F to
// the second. For 0x88 0x9F the row starts as 0x2F, becomes 0x30, and the cell is 0x21, giving
// 0x3021.
uint16_t SjisToJis(uint8_t lead, uint8_t trail) {
  if (!IsSjisLead(lead) || trail < 0x40 || trail == 0x7F || trail > 0xFC) return 0;
  int row = (lead <= 0x9F ? lead - 0x81 : lead - 0xC1) * 2 + 0x21;
  int cell;
  if (trail >= 0x9F) {
    ++row;
    cell = trail - 0x9F + 0x21;
  } else {
    // Trail 0x7F is not used, so trails after it move down by one: 0x7E gives cell 0x5F and 0x80
    // gives 0x60.
    cell = trail - 0x40 + 0x21 - (trail >= 0x80 ? 1 : 0);
  }
  if (row > 0x7E) return 0;  // leads 0xF0..0xFC lie beyond JIS X 0208
  return static_cast<uint16_t>(row << 8 | cell);
}

std::string JisToSjis(uint16_t jis) {
  if (!ValidJis(jis)) return {};
  const int row = jis >> 8, cell = jis & 0xFF;
  // Leads jump from 0x9F to 0xE0 after row 0x5E, hence the second base. Row 0x76 gives 0x2A + 0xC1
  // = 0xEB.
  const int lead = ((row - 0x21) >> 1) + (row <= 0x5E ? 0x81 : 0xC1);
  const int trail = (row & 1) ? cell + (cell < 0x60 ? 0x1F : 0x20) : cell + 0x7E;
  return {static_cast<char>(lead), static_cast<char>(trail)};
}

char32_t JisToUnicode(uint16_t jis) {
  if (!ValidJis(jis)) return 0;
  return kJisUnicode[((jis >> 8) - 0x21) * kJisSide + ((jis & 0xFF) - 0x21)];
}

// 0x5C and 0x7E come back as plain ASCII, although ReverseTable also leads the yen sign and the
// overline to them.
char32_t HalfWidthToUnicode(uint8_t byte) {
  if (byte >= 0x20 && byte <= 0x7E) return byte;
  if (byte >= 0xA1 && byte <= 0xDF) return static_cast<char32_t>(0xFF61 + (byte - 0xA1));
  return 0;
}

std::string Sjis(std::string_view utf8) {
  const auto& table = ReverseTable();
  std::string out;
  // Enough for the whole result: a character beyond ASCII takes at least two bytes in UTF-8 and at
  // most two here.
  out.reserve(utf8.size());
  size_t at = 0;
  while (at < utf8.size()) {
    const char32_t cp = NextCodePoint(utf8, at);
    if (cp < 0x80) {  // ASCII, control characters included, stands for itself
      out.push_back(static_cast<char>(cp));
      continue;
    }
    const auto it = table.find(cp);
    if (it == table.end()) {
      std::string what = "no Shift-JIS character for U+";
      static constexpr char kHex[] = "0123456789ABCDEF";
      // Six hex digits above U+FFFF, otherwise four.
      for (int shift = cp > 0xFFFF ? 20 : 12; shift >= 0; shift -= 4)
        what += kHex[(cp >> shift) & 0xF];
      throw std::invalid_argument(what);
    }
    if (it->second < 0x100) {
      out.push_back(static_cast<char>(it->second));
    } else {
      out += JisToSjis(it->second);
    }
  }
  return out;
}

std::string Glyph(uint16_t jis) {
  if (jis < kFirstUser || jis > kLastUser) throw std::invalid_argument("not a user glyph code");
  return JisToSjis(jis);
}

// The lead byte carries the length and the top bits, each later byte six more: U+3042 becomes E3
// 81 82.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace gulborin
