// SPDX-License-Identifier: GPL-2.0-or-later
// SDL's keyboard, text and game-controller events as what the devices did, in the words
// the core takes them in: each key by its name in the player's layout and the game's held
// key at its place, the text it typed, the controller's buttons; and the window's focus
// and close.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <vector>

#include "console/input/key_bindings.h"
#include "console/machine/console.h"
#include "console/real_time/player_input.h"

namespace gulborin {

class WindowInput {
 public:
  // focus_pauses: the game is to pause while the window is in the background.
  explicit WindowInput(bool focus_pauses = true) : focus_pauses_(focus_pauses) {}

  // One event as what the devices did, appended to `out`. True when an input method
  // started composing: the window should stop text input, so that nothing more is
  // composed or swallowed; the keys type by themselves from then on.
  bool Apply(const SDL_Event& event, std::vector<DeviceEvent>& out);

  // Characters from the key presses themselves (their layout's key, with a US shift
  // row for Shift) instead of SDL's text input; used once an input method has been
  // switched off.
  void TypeFromKeys(bool on) { from_keys_ = on; }

 private:
  void Key(const SDL_KeyboardEvent& event, std::vector<DeviceEvent>& out);
  void Window(const SDL_WindowEvent& event, std::vector<DeviceEvent>& out) const;
  static void Controller(const SDL_Event& event, std::vector<DeviceEvent>& out);
  // The printable ASCII of a text, each a character typed.
  static void Text(const char* text, std::vector<DeviceEvent>& out);

  bool focus_pauses_;
  bool from_keys_ = false;
  // The key each pressed key was, by its scancode: its release is the same key even when
  // its modifiers have changed meanwhile.
  std::array<KeyId, SDL_NUM_SCANCODES> down_as_{};
};

}  // namespace gulborin
