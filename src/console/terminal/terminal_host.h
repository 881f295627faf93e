// The game in a UTF-8 terminal of at least 80x25, with the beeper.
#pragma once

#include <memory>
#include <string>

#include "console/console.h"
#include "console/input/input_timeline.h"

namespace gulborin {

struct TerminalOptions {
  int volume = 50;  // 0..100
  bool mute = false;
  // Where the keyboard's changes go (recorded, or a replay instead of the keyboard); none:
  // a timeline of the host's own.
  InputTimeline* input = nullptr;
};

// True when standard input and output are a terminal.
bool TerminalAvailable();
// Takes over the terminal; nullptr with a one-line reason in `why` when it cannot.
std::unique_ptr<Host> OpenTerminalHost(const TerminalOptions& options, std::string& why);

}  // namespace gulborin
