// SPDX-License-Identifier: GPL-2.0-or-later
// Names and words from outside the program (a file's bytes, a path, an option's value, an
// environment variable) as a message shows them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gulborin {

// A word from a file as a message quotes it: a file may hold any bytes, and a terminal
// must not take them for its own controls (clearing the screen, setting the title or the
// clipboard), so control bytes, C1 controls, backslashes and bytes that are not UTF-8 are
// written as \xNN, and a long word is cut after `max_characters`.
std::string Shown(std::string_view word, size_t max_characters = 32);

// A name from outside in a message (a path, an option's value, DISPLAY, LANG): as Shown, with
// room for a long path.
inline std::string ShownName(std::string_view name) { return Shown(name, 200); }

}  // namespace gulborin
