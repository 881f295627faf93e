// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/formats/screen_dump.h"

#include "console/machine/shift_jis.h"
#include "console/machine/trace.h"
#include "console/support/time_text.h"

namespace gulborin {

namespace {

// Turns the console's text cells into two blocks of UTF-8 lines: the characters of each row, then
// one colour digit per cell. What has no Unicode character appears as a hex escape or a JIS code
// in braces, so it stays visible in the dump. DumpScreenBlock puts a line with the time above
// both.
void AppendHalf(std::string& out, uint8_t byte) {
  if (byte >= 0x20 && byte < 0x7F) {
    out += static_cast<char>(byte);
  } else if (const char32_t cp = byte >= 0x80 ? HalfWidthToUnicode(byte) : 0; cp != 0) {
    AppendUtf8(out, cp);
  } else {
    constexpr char kHex[] = "0123456789ABCDEF";
    out += "\\x";
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
}

void AppendFull(std::string& out, uint16_t jis) {
  const bool user = jis >= kFirstUserGlyph && jis <= kLastUserGlyph;
  // User glyphs skip the Unicode lookup and, like codes it answers with 0, are written as a code
  // in braces.
  const char32_t cp = user ? 0 : JisToUnicode(jis);
  if (cp != 0) {
    AppendUtf8(out, cp);
    return;
  }
  out += '{';
  AppendJisHex(out, jis);
  out += '}';
}

void AppendLoneHalf(std::string& out, char side, uint16_t jis) {
  out += '{';
  out += side;
  AppendJisHex(out, jis);
  out += '}';
}

}  // namespace

std::string DumpScreen(const Console& console) {
  std::string out;
  out.reserve(kRows * (kColumns * 2 + 2));
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const TextCell& cell = console.Cell(row, column);
      switch (cell.kind) {
        case CellKind::Blank:
          out += ' ';
          break;
        case CellKind::Half:
          AppendHalf(out, cell.byte);
          break;
        case CellKind::Left:
          // The column test comes first so that no cell past the last column is asked for. Only a
          // right half with the same code completes the character; both cells are then consumed at
          // once.
          if (column < kColumns && console.Cell(row, column + 1).kind == CellKind::Right &&
              console.Cell(row, column + 1).jis == cell.jis) {
            AppendFull(out, cell.jis);
            ++column;
          } else {
            AppendLoneHalf(out, '<', cell.jis);
          }
          break;
        case CellKind::Right:
          AppendLoneHalf(out, '>', cell.jis);
          break;
      }
    }
    out += '\n';
  }
  constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuv";
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const TextCell& cell = console.Cell(row, column);
      // The low five bits pick the digit, so colour 23 shows as 'n'. A dot marks a cell not
      // written, which differs from one written in colour 0.
      out += cell.written ? kDigits[cell.colour & 31] : '.';
    }
    out += '\n';
  }
  return out;
}

std::string DumpScreenBlock(const Console& console, int64_t at_us) {
  std::string out = "@ " + MillisecondsText(at_us) + "\n";
  out += DumpScreen(console);
  return out;
}

}  // namespace gulborin
