// SDL's keyboard and game-controller events as the PC-98 keyboard: held keys for
// KeyGroupState, characters for the key buffer, and the few keys that belong to the
// window itself (fullscreen, screenshot, pause, sound).
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <optional>

#include "console/machine/console.h"
#include "console/input/key_bindings.h"

namespace gulborin {

enum class WindowCommand : uint8_t {
  None,
  // The window's own keys, as bound (the defaults in brackets).
  ToggleFullscreen,  // [F11, Alt+Enter]
  Screenshot,        // [F12]
  Close,             // the window's close button, or the session ends
  // An input method started composing: the window should stop text input (so that nothing
  // more is composed or swallowed) and call TypeFromKeys(true).
  StopComposing,
  Pause,       // [Pause, F1]
  Mute,        // [F2]
  VolumeDown,  // [F3]
  VolumeUp,    // [F4]
  FocusLost,   // the window went to the background
  FocusBack,
};

class WindowInput {
 public:
  WindowInput() : map_(KeyConsole::Window) {}
  explicit WindowInput(const KeyBindings& bindings) : map_(bindings, KeyConsole::Window) {}

  // Applies one event to the keyboard and says what the window should do about it.
  WindowCommand Apply(const SDL_Event& event, Keyboard& keys);

  // Characters from the key presses themselves (their layout's key, with a US shift
  // row for Shift) instead of SDL's text input; used once an input method has been
  // switched off.
  void TypeFromKeys(bool on) { from_keys_ = on; }

 private:
  // A held key may be held from several places at once; it is up only when all let go.
  enum Source : uint8_t { kKeyboard = 1, kPad = 2, kStick = 4, kBound = 8 };
  void Hold(HeldKey key, Source source, bool down, Keyboard& keys);
  void DropControllers(Keyboard& keys);
  void KeyDown(const SDL_KeyboardEvent& event, Keyboard& keys);
  // A key the player bound; what the window should do about it.
  WindowCommand BoundKeyDown(const SDL_KeyboardEvent& event, BoundAction action, Keyboard& keys);
  void StickX(int direction, Keyboard& keys);
  void StickY(int direction, Keyboard& keys);

  std::array<uint8_t, kHeldKeyCount> sources_{};
  int stick_x_ = 0;  // -1 left, 0 centre, 1 right
  int stick_y_ = 0;  // -1 up, 0 centre, 1 down
  bool from_keys_ = false;

  KeyMap map_;
  // The game keys that bound keys hold, by the key's scancode: its release finds them so
  // even when its modifiers have changed meanwhile.
  std::array<std::optional<HeldKey>, SDL_NUM_SCANCODES> bound_held_{};
  // A bound key types nothing of its own: the text that comes with its press is dropped.
  bool drop_text_ = false;
};

}  // namespace gulborin
