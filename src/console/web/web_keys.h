// SPDX-License-Identifier: GPL-2.0-or-later
// The browser's keyboard and the page's touch buttons as what the devices did: the game's
// held keys from KeyboardEvent.code (exact down and up), characters from KeyboardEvent.key;
// the touch buttons are the page's controller.
#pragma once

#include <string_view>
#include <vector>

#include "console/real_time/player_input.h"

namespace gulborin {

// One event as the page writes it, fields apart by tabs, appended to `out`:
//   "d CODE KEY MODS"  a key went down (MODS: c Ctrl, a Alt, m Meta, r a repeat)
//   "u CODE"           a key went up
//   "t BUTTON" / "r BUTTON"  a touch button pressed / let go: left right fire plus minus
//                      esc return
//   "b"                the page lost the keyboard (blurred, hidden): every key is up
//   "e"                the tab is closing
// Anything else is ignored.
void ReadPageEvent(std::string_view event, std::vector<DeviceEvent>& out);

}  // namespace gulborin
