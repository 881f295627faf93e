// SPDX-License-Identifier: GPL-2.0-or-later
// The browser's keyboard and the page's touch buttons as what the devices did: the game's
// held keys from KeyboardEvent.code (exact down and up), characters from KeyboardEvent.key;
// the touch buttons and the Gamepad API's pads are the page's controllers.
#pragma once

#include <string_view>
#include <vector>

#include "console/real_time/player_input.h"

namespace gulborin {

// One event as the page writes it, fields apart by tabs, appended to `out`:
//   "d CODE KEY MODS"  a key went down (MODS: c Ctrl, a Alt, m Meta, r a repeat)
//   "u CODE [MODS]"    a key went up (MODS as at its press)
//   "t BUTTON" / "r BUTTON"  a touch button pressed / let go: left right fire plus minus
//                      esc return pause
//   "p BUTTON 1|0"     a game pad's button pressed / let go: left right up down (the d-pad)
//                      south east lshoulder rshoulder start
//   "x VALUE" / "y VALUE"  the left stick's position across / down, -32768..32767
//   "g"                a game pad went away: what it held lets go
//   "b"                the page lost the keyboard (blurred): every key is up
//   "h" / "v"          the tab was hidden (every key is up, the game pauses) / shown again
//   "e"                the tab is closing
// Anything else is ignored.
void ReadPageEvent(std::string_view event, std::vector<DeviceEvent>& out);

}  // namespace gulborin
