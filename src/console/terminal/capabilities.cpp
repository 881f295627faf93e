// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/terminal/capabilities.h"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "console/support/shown_text.h"

namespace gulborin {

namespace {

// Judges the terminal from environment variables and lays out the message for one that is too
// small. ReadTerminalEnvironment takes a snapshot, and CannotShowGame and ColourDepthOf work from
// that snapshot alone. CannotShowGame checks TERM first and the character set after it, since a
// UTF-8 locale does not help a terminal without the glyphs. TooSmallScreen relies on WrapText for
// its lines. An unset variable and an empty one look the same from here on.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A locale's name that says UTF-8 ("ja_JP.UTF-8", "C.utf8").
bool NamesUtf8(std::string_view name) {
  const std::string lower = Lower(name);
  return lower.find(".utf-8") != std::string::npos || lower.find(".utf8") != std::string::npos;
}

// Terminals that cannot show CJK text or braille whatever the locale: the Linux and BSD
// text consoles (their fonts hold a few hundred glyphs), the DEC terminals and those that
// emulate them, and the ones without cursor addressing.
bool TermCannotShow(std::string_view term) {
  // Needs a digit after "vt", so vt100 and vt220 match but a name such as "vte" does not; the size
  // check guards term[2].
  const bool vt_number =
      term.size() > 2 && StartsWith(term, "vt") && term[2] >= '0' && term[2] <= '9';
  return StartsWith(term, "linux") || vt_number || StartsWith(term, "cons25") || term == "dumb" ||
         term == "unknown" || term == "ansi" || term == "pcansi" || term == "sun" ||
         term == "wsvt25";
}

constexpr std::string_view kElsewhere =
    "play in a UTF-8 terminal emulator (over SSH too) or with --console window";

}  // namespace

TerminalEnvironment ReadTerminalEnvironment() {
  TerminalEnvironment env;
  env.term = Env("TERM");
  env.colorterm = Env("COLORTERM");
  env.lc_all = Env("LC_ALL");
  env.lc_ctype = Env("LC_CTYPE");
  env.lang = Env("LANG");
  // The program's own locale stays "C": numbers in traces and files must not change.
  if (locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
    // Copied into env before freelocale, because the returned string may belong to the locale.
    // When newlocale fails, codeset stays empty, which CannotShowGame reads as "not installed".
    env.codeset = nl_langinfo_l(CODESET, user);
    freelocale(user);
  }
  return env;
}

std::string CannotShowGame(const TerminalEnvironment& env) {
  if (env.term.empty()) return "TERM is not set; " + std::string(kElsewhere);
  if (StartsWith(env.term, "linux")) {
    return "TERM=linux: the Linux text console cannot show the game's Japanese text and "
           "graphics; play in a terminal emulator, under fbterm with TERM=fbterm, or with "
           "--console window";
  }
  if (TermCannotShow(env.term)) {
    return "TERM=" + ShownName(env.term) + " cannot show the game's Japanese text and graphics; " +
           std::string(kElsewhere);
  }
  // The variable that decides the character set, and one it overrides.
  const char* name = "LANG";
  std::string value = env.lang;
  // LC_ALL wins over LC_CTYPE, and LC_CTYPE over LANG; an empty value counts as unset and passes
  // the choice on.
  if (!env.lc_all.empty()) {
    name = "LC_ALL";
    value = env.lc_all;
  } else if (!env.lc_ctype.empty()) {
    name = "LC_CTYPE";
    value = env.lc_ctype;
  }
  // The looked-up character set outranks the locale's name, which is consulted only when the
  // lookup gave nothing.
  if (env.codeset == "UTF-8") return "";
  // A UTF-8 locale that is not installed still says what the terminal takes.
  if (env.codeset.empty() && NamesUtf8(value)) return "";
  if (value.empty()) {
    return "no locale is set, so the terminal is not taken to be UTF-8; set LANG to a UTF-8 "
           "locale, e.g. LANG=C.UTF-8";
  }
  std::string why = std::string(name) + "=" + ShownName(value);
  why += env.codeset.empty() ? " is not an installed locale" : " is not a UTF-8 locale";
  // With LC_ALL=C and LANG=ja_JP.UTF-8, LANG is already right, so the advice is to unset LC_ALL.
  // The string_view makes this compare the text, not the pointers.
  if (name != std::string_view("LANG") && NamesUtf8(env.lang)) {
    why += " and overrides LANG=" + ShownName(env.lang) + "; unset " + name +
           " or set it to a UTF-8 locale";
  } else {
    why += std::string("; set ") + name + " to a UTF-8 locale, e.g. " + name + "=C.UTF-8";
  }
  return why;
}

ColourDepth ColourDepthOf(const TerminalEnvironment& env) {
  const std::string c = Lower(env.colorterm);
  return c == "truecolor" || c == "24bit" ? ColourDepth::TrueColour : ColourDepth::Ansi;
}

std::vector<std::string> WrapText(std::string_view text, int columns) {
  // At least 1, since a width of 0 would cut nothing off a long word and the inner loop would
  // never end.
  const size_t width = static_cast<size_t>(std::max(columns, 1));
  std::vector<std::string> lines;
  std::string line;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ' ') {
      ++at;
      continue;
    }
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view word = text.substr(at, end - at);
    at = end;
    while (!word.empty()) {
      // The space before the next word is counted too: with width 10 and 6 characters in the line,
      // 3 are left for the word.
      const size_t room =
          line.empty() ? width : (line.size() + 1 < width ? width - line.size() - 1 : 0);
      if (word.size() <= room) {
        if (!line.empty()) line += ' ';
        line += word;
        word = {};
      } else if (line.empty()) {
        // Reached only with an empty line, so the word is longer than width and remove_prefix
        // stays in range. At width 4, "ab abcdefg" gives "ab", "abcd" and "efg".
        line = word.substr(0, width);  // longer than a line: cut where it must be
        word.remove_prefix(width);
        lines.push_back(std::exchange(line, {}));
      } else {
        // The word is kept and tried again on the next pass, now against an empty line.
        lines.push_back(std::exchange(line, {}));
      }
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string TooSmallScreen(int columns, int rows, int need_columns, int need_rows) {
  const std::string message = "gulborin: the terminal is " + std::to_string(columns) + "x" +
                              std::to_string(rows) + "; it needs at least " +
                              std::to_string(need_columns) + "x" + std::to_string(need_rows) +
                              ". Enlarge it, or press RETURN to quit.";
  // Attributes are reset before the clear, so that the erased screen does not take on a leftover
  // background colour.
  std::string out = "\x1b[0m\x1b[2J";
  const std::vector<std::string> lines = WrapText(message, columns);
  // Lines past the bottom row are dropped; even a reported height of 0 or less still gets one
  // line.
  const size_t shown = std::min(lines.size(), static_cast<size_t>(std::max(rows, 1)));
  for (size_t i = 0; i < shown; ++i) {
    // Terminal rows count from 1. Placing each line by its row avoids newlines, which could scroll
    // the screen or, in raw mode, leave the column unchanged.
    out += "\x1b[" + std::to_string(i + 1) + ";1H";
    out += lines[i];
  }
  return out;
}

}  // namespace gulborin
