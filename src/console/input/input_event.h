// SPDX-License-Identifier: GPL-2.0-or-later
// One change of the keyboard at a virtual time: what an input script says, what a host's
// keyboard produces, what a recording keeps.
#pragma once

#include <cstdint>

#include "console/machine/console.h"

namespace gulborin {

enum class InputAction : uint8_t {
  Press,    // held from then on (no character)
  Release,  // no longer held
  Type,     // a character into the key buffer
  End,      // the program is asked to end (the window closed, SIGTERM): through Shutdown
};

struct InputEvent {
  int64_t at_us = 0;  // the first whole microsecond at or after the line's time
  InputAction action = InputAction::Type;
  HeldKey key = HeldKey::Space;  // Press and Release
  uint8_t ch = 0;                // Type
  bool operator==(const InputEvent&) const = default;
};

}  // namespace gulborin
