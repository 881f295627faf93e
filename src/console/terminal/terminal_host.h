// SPDX-License-Identifier: GPL-2.0-or-later
// The game in a UTF-8 terminal of at least 80x25, with the beeper.
#pragma once

#include <memory>
#include <string>

#include "console/machine/console.h"
#include "console/real_time/live_core.h"

namespace gulborin {

struct TerminalOptions {
  LiveOptions live;
};

// True when standard input and output are a terminal.
bool TerminalAvailable();
// Takes over the terminal; nullptr with a one-line reason in `why` when it cannot.
std::unique_ptr<Host> OpenTerminalHost(const TerminalOptions& options, std::string& why);

}  // namespace gulborin
