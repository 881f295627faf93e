// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/machine/trace.h"

#include <cstdio>

#include "console/machine/console.h"
#include "console/machine/shift_jis.h"

namespace gulborin {

namespace {

// Appends texts, durations and JIS codes in trace notation to the caller's string, leaving what is
// already there. AppendTraceText goes through the bytes once, joins Shift-JIS pairs with SjisToJis
// and falls back to \x escapes, so that no byte is dropped.
constexpr char kHex[] = "0123456789ABCDEF";

void AppendByteEscape(std::string& out, uint8_t byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xF];
}

}  // namespace

void AppendJisHex(std::string& out, uint16_t jis) {
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(jis >> shift) & 0xF];
}

void AppendTraceText(std::string& out, std::string_view bytes) {
  out += '"';
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    // `{` is escaped because a bare one opens a user glyph code.
    if (byte == '"' || byte == '\\' || byte == '{') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += static_cast<char>(byte);
    } else if (IsSjisLead(byte) && i + 1 < bytes.size()) {
      // A lead byte at the very end of the text does not get here; it falls through to the last
      // branch and is escaped.
      const auto trail = static_cast<uint8_t>(bytes[i + 1]);
      const uint16_t jis = SjisToJis(byte, trail);
      if (jis == 0) {
        // Not a pair: the lead stands alone and the next byte is read on its own.
        AppendByteEscape(out, byte);
        continue;
      }
      if (jis >= kFirstUserGlyph && jis <= kLastUserGlyph) {
        out += '{';
        AppendJisHex(out, jis);
        out += '}';
      } else if (const char32_t cp = JisToUnicode(jis); cp != 0) {
        AppendUtf8(out, cp);
      } else {
        AppendByteEscape(out, byte);
        AppendByteEscape(out, trail);
      }
      // Skips the trail byte, which has been written with its lead.
      ++i;
    } else if (const char32_t cp = byte >= 0x80 ? HalfWidthToUnicode(byte) : 0; cp != 0) {
      AppendUtf8(out, cp);
    } else {
      AppendByteEscape(out, byte);
    }
  }
  out += '"';
}

void AppendDuration(std::string& out, double duration) {
  char buffer[32];
  // %g keeps six significant digits and drops trailing zeros, so 2.0 is written as 2; its longest
  // output fits the buffer easily.
  std::snprintf(buffer, sizeof buffer, "%g", duration);
  out += buffer;
}

}  // namespace gulborin
