// SPDX-License-Identifier: GPL-2.0-or-later
// The text screen as text that a reviewer can read in a diff (the format of docs/headless.md).
#pragma once

#include <cstdint>
#include <string>

#include "console/machine/console.h"

namespace gulborin {

// 25 lines of text, then 25 lines of colour, each ending in '\n'.
std::string DumpScreen(const Console& console);

// One snapshot block: "@ <ms>" and the 50 lines of DumpScreen.
std::string DumpScreenBlock(const Console& console, int64_t at_us);

}  // namespace gulborin
