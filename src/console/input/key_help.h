// SPDX-License-Identifier: GPL-2.0-or-later
// The keys in English, as one console has them bound: what the pause shows, a line a key
// or action, so that a player who cannot read the title's Japanese finds every key there.
#pragma once

#include <string>

#include "console/input/key_bindings.h"

namespace gulborin {

// How a key is written for a player: "F1", "Ctrl-P", "Page-up".
std::string KeyLabel(KeyId key);

// The pause's lines, apart by '\n': the game's own keys (which no binding takes away), with
// any keys bound to the same move, and the port's keys of this map; an action without a
// key in this console is left out. No line is wider than 76 columns.
std::string PauseHelp(const KeyMap& map);

}  // namespace gulborin
