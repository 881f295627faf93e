// SPDX-License-Identifier: GPL-2.0-or-later
// Small helpers for the short text files the program reads (its settings, the window's
// state).
#pragma once

#include <string_view>

namespace gulborin {

// Without the blanks at either end; an editor's CR of a CRLF line is one of them.
inline std::string_view Trim(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r";
  const size_t start = text.find_first_not_of(kBlank);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kBlank) - start + 1);
}

}  // namespace gulborin
