// SPDX-License-Identifier: GPL-2.0-or-later
// The sound libraries' own chatter kept off the player's standard error: without a sound
// card ALSA prints eight lines of its configuration's errors while SDL looks for a device,
// and under the terminal console they would land in the middle of the game's screen. Our
// own reason comes back from the opening, in one line of ours.
#pragma once

#include <functional>

namespace gulborin {

// Runs `open` with standard error sent nowhere, and puts it back after. Whatever was
// written to it before is flushed first, so nothing of ours is lost; `open` itself must
// tell its reason through its result, not on stderr.
bool WithLibrariesQuiet(const std::function<bool()>& open);

}  // namespace gulborin
