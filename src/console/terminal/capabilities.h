// SPDX-License-Identifier: GPL-2.0-or-later
// What the user's terminal can show, from the environment it gave the program: whether it
// can take the game's UTF-8 (CJK text, braille and block characters) at all, and whether it
// takes 24-bit colour. Pure: the host reads the environment and passes it in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "console/terminal/terminal_screen.h"

namespace gulborin {

struct TerminalEnvironment {
  std::string term;       // TERM
  std::string colorterm;  // COLORTERM
  std::string lc_all;     // LC_ALL, LC_CTYPE and LANG, in the order they take effect
  std::string lc_ctype;
  std::string lang;
  // The character set of the locale they name ("UTF-8"), empty when it is not installed.
  std::string codeset;
};

// The program's environment; codeset looked up without changing the program's own locale.
TerminalEnvironment ReadTerminalEnvironment();

// Why the game cannot be shown in this terminal, as one line saying what to do instead;
// empty when it can.
std::string CannotShowGame(const TerminalEnvironment& env);

ColourDepth ColourDepthOf(const TerminalEnvironment& env);

// text (ASCII) broken into lines of at most `columns`, between words where it can be.
std::vector<std::string> WrapText(std::string_view text, int columns);

// The bytes that clear a terminal of columns x rows and say it is too small to play in,
// wrapped to its width and cut to its height.
std::string TooSmallScreen(int columns, int rows, int need_columns, int need_rows);

}  // namespace gulborin
