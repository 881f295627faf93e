// SPDX-License-Identifier: GPL-2.0-or-later
// The game in an SDL2 window, with the beeper.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "console/machine/console.h"
#include "console/real_time/live_core.h"
#include "console/window/window_state.h"

namespace gulborin {

struct WindowOptions {
  int scale = 0;  // 0: the largest integer scale that fits the desktop
  // Where the scale came from, for the note when it does not fit.
  ScaleFrom scale_from = ScaleFrom::Window;
  bool aspect_4_3 = false;  // 640x480 shape instead of square pixels
  bool fullscreen = false;
  std::optional<bool> fill;  // none: filling in fullscreen only
  bool crt = false;          // the CRT look
  bool focus_pause = true;  // the game pauses while the window is in the background
  LiveOptions live;
};

// True when a display can be opened.
bool DisplayAvailable();
// Opens the window; nullptr with a one-line reason in `why` when it cannot.
std::unique_ptr<Host> OpenWindowHost(const WindowOptions& options, std::string& why);

}  // namespace gulborin
