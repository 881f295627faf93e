// SPDX-License-Identifier: GPL-2.0-or-later
// The trace's notation for texts and numbers: readable, one line per console operation,
// and exact enough that two runs can be compared as text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gulborin {

// Appends bytes as a quoted trace text: Shift-JIS decoded to UTF-8, a user glyph as
// {7621}, `"` `\` `{` escaped with a backslash, control and undecodable bytes as \xNN.
void AppendTraceText(std::string& out, std::string_view bytes);

// A tone duration as the game writes it: shortest form, 0.25, 2, 0.1.
void AppendDuration(std::string& out, double duration);

// Four upper-case hex digits, as a JIS code is written in traces and dumps.
void AppendJisHex(std::string& out, uint16_t jis);

}  // namespace gulborin
