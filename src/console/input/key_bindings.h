// SPDX-License-Identifier: GPL-2.0-or-later
// Keys the player binds in the settings file: one table of key names and one of actions,
// shared by the settings parser, the window, the terminal and the manual. A binding of a
// move or of fire adds a key to the game's own; a binding of a console's own key (pause,
// the sound) replaces that console's default keys for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/machine/console.h"

namespace gulborin {

// A key as the player names it, whatever console reports it.
enum class KeyId : uint8_t {
  None = 0,
  A = 1,         // .. Z = 26
  Digit0 = 27,   // .. Digit9 = 36
  F1 = 37,       // .. F12 = 48
  Keypad0 = 49,  // .. Keypad9 = 58
  CtrlA = 59,    // .. CtrlZ = 84
  Space = 85,
  Tab,
  Backspace,
  Return,
  Escape,
  Insert,
  Delete,
  Home,
  End,
  PageUp,
  PageDown,
  Up,
  Down,
  Left,
  Right,
  Pause,
  KeypadPlus,
  KeypadMinus,
  KeypadMultiply,
  KeypadDivide,
  KeypadPeriod,
  KeypadEnter,
  Minus,
  Equals,
  BracketLeft,
  BracketRight,
  Backslash,
  Semicolon,
  Apostrophe,
  Backquote,
  Comma,
  Period,
  Slash,
  Count
};
inline constexpr int kKeyIdCount = static_cast<int>(KeyId::Count);

constexpr KeyId Offset(KeyId first, int n) {
  return static_cast<KeyId>(static_cast<int>(first) + n);
}
// 'a'..'z' (either case); None for anything else.
constexpr KeyId LetterKey(int ch) {
  if (ch >= 'A' && ch <= 'Z') ch += 'a' - 'A';
  return ch >= 'a' && ch <= 'z' ? Offset(KeyId::A, ch - 'a') : KeyId::None;
}
constexpr KeyId CtrlKey(int letter) {
  const KeyId key = LetterKey(letter);
  return key == KeyId::None ? key : Offset(KeyId::CtrlA, static_cast<int>(key) - 1);
}

// Which keys a terminal can tell apart: every terminal sends most keys, but Pause, the
// keypad and Ctrl with H, I, J or M only come apart from others in the kitty protocol.
enum class KeyReach : uint8_t { AnyTerminal, KittyOnly };

struct KeyName {
  std::string name;  // "a", "f1", "kp-4", "page-up"
  KeyId key;
  KeyReach reach = KeyReach::AnyTerminal;
  bool game = false;  // the game reads it itself: never bindable
};
// Every key that can be named, in the order the manual lists them.
std::span<const KeyName> KeyNames();
// The key of a name, case-insensitively; None when no key has that name.
KeyId FindKey(std::string_view name);
const KeyName& KeyNameOf(KeyId key);
// The names for a manual: "a..z, 0..9, f1..f12, ..." with the game's own left out.
std::string KeyNameList();

// The port's own actions, which the game never sees: the same under every front end,
// bound in the same table.
enum class PortAction : uint8_t {
  Pause,       // stops the game's clock; pressed again, lets it go on
  Mute,        // sound off, or on again
  VolumeDown,  // a step of the beeper's volume
  VolumeUp,
  Fullscreen,  // (window) carried out by the front end
  Screenshot,  // (window) likewise
  Fill,        // (window, page) the picture filling the screen, or whole multiples only
};

// The game's key that a bound move or fire stands for: held, and typed on each press and
// repeat.
struct GameKey {
  HeldKey held;
  uint8_t typed;
};

struct ActionSpec {
  std::string_view name;  // as the settings file spells it
  // A move or fire: the game's key it stands for; otherwise the port's action.
  std::optional<GameKey> game;
  PortAction port;
  std::string_view what;
  // The console's own keys for it, replaced by a binding; empty for a game move, which
  // the game's keys always make and a binding only adds to.
  std::span<const KeyId> window_keys;
  std::span<const KeyId> terminal_keys;
  bool window_only = false;  // the terminal and the page have no such thing: unused there
  bool page_too = false;     // of the window's own, one the page has as well (the fill)
  bool Is(PortAction action) const { return !game && port == action; }
};
std::span<const ActionSpec> BoundActions();
inline constexpr int kBoundActionCount = 10;

// What the [keys] section of a settings file gave.
class KeyBindings {
 public:
  // Takes "action = key, key...": empty, or why the line cannot be taken (then nothing
  // changes). A later line for the same action replaces the earlier one.
  std::string Bind(std::string_view action, std::string_view keys);
  // The keys the file gave for an action; none when it said nothing about it.
  const std::optional<std::vector<KeyId>>& Given(const ActionSpec& row) const {
    return given_[Index(row)];
  }
  static size_t Index(const ActionSpec& row) {
    return static_cast<size_t>(&row - BoundActions().data());
  }

 private:
  std::array<std::optional<std::vector<KeyId>>, kBoundActionCount> given_;
};

// Page: the browser's, with the window's keys but for the window's own actions.
enum class KeyConsole : uint8_t { Window, Terminal, Page };

// What each key does in one console: the bindings over the console's own keys.
class KeyMap {
 public:
  // The console's own keys alone.
  explicit KeyMap(KeyConsole console) : KeyMap(KeyBindings{}, console) {}
  // kitty: the terminal speaks the kitty protocol (all keys come apart).
  KeyMap(const KeyBindings& bindings, KeyConsole console, bool kitty = false);

  // What the key is bound to, or nullptr.
  const ActionSpec* Find(KeyId key) const {
    const uint8_t action = actions_[static_cast<int>(key)];
    return action == kNone ? nullptr : &BoundActions()[action];
  }
  // The action keeps the console's own keys (the window's Alt+Enter goes with F11).
  bool Default(PortAction action) const;
  KeyConsole console() const { return console_; }
  // One line for each binding the console cannot honour: "kp-4 (left): this terminal
  // cannot send it".
  const std::vector<std::string>& Unusable() const { return unusable_; }

 private:
  static constexpr uint8_t kNone = 0xFF;
  KeyConsole console_;
  std::array<uint8_t, kKeyIdCount> actions_;
  std::array<bool, kBoundActionCount> given_{};
  std::vector<std::string> unusable_;
};

}  // namespace gulborin
