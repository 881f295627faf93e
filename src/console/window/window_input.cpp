// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/window/window_input.h"

#include <optional>

namespace gulborin {
namespace {

// The game's held keys by where they are, whatever the layout.
std::optional<HeldKey> HeldKeyOf(SDL_Scancode scancode) {
  // Scancodes name positions on a US keyboard: on a German layout the key in US Z's place types y,
  // yet it is still HeldKey::Z.
  switch (scancode) {
    case SDL_SCANCODE_LEFT:
      return HeldKey::Left;
    case SDL_SCANCODE_RIGHT:
      return HeldKey::Right;
    case SDL_SCANCODE_Z:
      return HeldKey::Z;
    case SDL_SCANCODE_X:
      return HeldKey::X;
    case SDL_SCANCODE_SPACE:
      return HeldKey::Space;
    default:
      return std::nullopt;
  }
}

// Buttons without a case of their own are still reported, as Other, so a press of one is not lost
// to the core.
PadButton PadButtonOf(Uint8 button) {
  switch (button) {
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
      return PadButton::Left;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
      return PadButton::Right;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
      return PadButton::Up;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
      return PadButton::Down;
    case SDL_CONTROLLER_BUTTON_A:
      return PadButton::South;
    case SDL_CONTROLLER_BUTTON_B:
      return PadButton::East;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
      return PadButton::LeftShoulder;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
      return PadButton::RightShoulder;
    case SDL_CONTROLLER_BUTTON_START:
      return PadButton::Start;
    default:
      return PadButton::Other;
  }
}

// The character a key types by itself, for keys that give no text: 0 for none.
uint8_t ControlCharacter(const SDL_Keysym& keysym) {
  // Key asks this first and turns to PrintableCharacter only when it gives 0, so Return, Escape
  // and the arrows carry their character in both typing modes.
  switch (keysym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return kKeyReturn;
    case SDLK_ESCAPE:
      return kKeyEsc;
    case SDLK_LEFT:
      return kKeyCursorLeft;
    case SDLK_RIGHT:
      return kKeyCursorRight;
    case SDLK_UP:
      return kKeyCursorUp;
    case SDLK_DOWN:
      return kKeyCursorDown;
    default:
      break;
  }
  if (keysym.mod & KMOD_CTRL) {
    // The layout's C key, or the key in C's place on a layout without Latin letters.
    const bool latin = keysym.sym >= 0x20 && keysym.sym < 0x7F;
    // On Dvorak the key that types c counts, wherever it sits, and the one in US C's place does
    // not. On a Cyrillic layout the keycode is outside ASCII, so the position decides.
    if (latin ? keysym.sym == SDLK_c : keysym.scancode == SDL_SCANCODE_C) return kKeyCtrlC;
  }
  return 0;
}

// A printable key as it types without text input: its own character, shifted as on a US
// keyboard; the keypad's characters as they are.
uint8_t PrintableCharacter(const SDL_Keysym& keysym) {
  // With Ctrl, Alt or the GUI key held, the press is a command and types nothing.
  if (keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return 0;
  // SDL's keypad keycodes lie far above ASCII, so the range check below would drop these four if
  // they were not handled first.
  switch (keysym.sym) {
    case SDLK_KP_PLUS:
      return '+';
    case SDLK_KP_MINUS:
      return '-';
    case SDLK_KP_MULTIPLY:
      return '*';
    case SDLK_KP_DIVIDE:
      return '/';
    default:
      break;
  }
  if (keysym.sym < 0x20 || keysym.sym >= 0x7F) return 0;
  const auto ch = static_cast<uint8_t>(keysym.sym);
  const bool shift = (keysym.mod & KMOD_SHIFT) != 0;
  const bool caps = (keysym.mod & KMOD_CAPS) != 0;
  // Shift and Caps Lock cancel each other: either one alone turns a into A, both together leave a.
  if (ch >= 'a' && ch <= 'z') return shift != caps ? static_cast<uint8_t>(ch - 'a' + 'A') : ch;
  // From here on only digits, symbols and the space are left, and Caps Lock does not affect them.
  if (!shift) return ch;
  static constexpr char kPlain[] = "1234567890-=[]\\;',./`";
  static constexpr char kShifted[] = "!@#$%^&*()_+{}|:\"<>?~";
  // The two tables are read at the same index, so they must keep the same length and order: 1 at
  // index 0 gives !, and - at index 10 gives _.
  for (size_t i = 0; kPlain[i] != '\0'; ++i) {
    if (kPlain[i] == static_cast<char>(ch)) return static_cast<uint8_t>(kShifted[i]);
  }
  // A character without a shifted partner, such as the space, stays as it is.
  return ch;
}

// The key as the player names it: letters and symbols by the player's layout.
KeyId KeyIdOf(const SDL_Keysym& keysym) {
  const SDL_Keycode sym = keysym.sym;
  // A letter has two names, one with Ctrl and one without, so the name can change while the key is
  // down; down_as_ in Key deals with that.
  if (sym >= SDLK_a && sym <= SDLK_z) {
    return (keysym.mod & KMOD_CTRL) ? CtrlKey(sym) : LetterKey(sym);
  }
  if (sym >= SDLK_0 && sym <= SDLK_9) return Offset(KeyId::Digit0, sym - SDLK_0);
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return Offset(KeyId::F1, sym - SDLK_F1);
  // SDL numbers the keypad digits 1 to 9 and then 0, unlike the main row. Keypad 1 is therefore
  // offset 1 from Keypad0, and keypad 0 has its own case below.
  if (sym >= SDLK_KP_1 && sym <= SDLK_KP_9) return Offset(KeyId::Keypad0, sym - SDLK_KP_1 + 1);
  switch (sym) {
    case SDLK_KP_0:
      return KeyId::Keypad0;
    case SDLK_SPACE:
      return KeyId::Space;
    case SDLK_TAB:
      return KeyId::Tab;
    case SDLK_BACKSPACE:
      return KeyId::Backspace;
    case SDLK_RETURN:
      return KeyId::Return;
    case SDLK_ESCAPE:
      return KeyId::Escape;
    case SDLK_INSERT:
      return KeyId::Insert;
    case SDLK_DELETE:
      return KeyId::Delete;
    case SDLK_HOME:
      return KeyId::Home;
    case SDLK_END:
      return KeyId::End;
    case SDLK_PAGEUP:
      return KeyId::PageUp;
    case SDLK_PAGEDOWN:
      return KeyId::PageDown;
    case SDLK_UP:
      return KeyId::Up;
    case SDLK_DOWN:
      return KeyId::Down;
    case SDLK_LEFT:
      return KeyId::Left;
    case SDLK_RIGHT:
      return KeyId::Right;
    case SDLK_PAUSE:
      return KeyId::Pause;
    case SDLK_KP_PLUS:
      return KeyId::KeypadPlus;
    case SDLK_KP_MINUS:
      return KeyId::KeypadMinus;
    case SDLK_KP_MULTIPLY:
      return KeyId::KeypadMultiply;
    case SDLK_KP_DIVIDE:
      return KeyId::KeypadDivide;
    case SDLK_KP_PERIOD:
      return KeyId::KeypadPeriod;
    case SDLK_KP_ENTER:
      return KeyId::KeypadEnter;
    case SDLK_MINUS:
      return KeyId::Minus;
    case SDLK_EQUALS:
      return KeyId::Equals;
    case SDLK_LEFTBRACKET:
      return KeyId::BracketLeft;
    case SDLK_RIGHTBRACKET:
      return KeyId::BracketRight;
    case SDLK_BACKSLASH:
      return KeyId::Backslash;
    case SDLK_SEMICOLON:
      return KeyId::Semicolon;
    case SDLK_QUOTE:
      return KeyId::Apostrophe;
    case SDLK_BACKQUOTE:
      return KeyId::Backquote;
    case SDLK_COMMA:
      return KeyId::Comma;
    case SDLK_PERIOD:
      return KeyId::Period;
    case SDLK_SLASH:
      return KeyId::Slash;
    default:
      // None also marks an empty slot in down_as_, so a key unknown here is looked up again on its
      // release.
      return KeyId::None;
  }
}

}  // namespace

// Only non-empty composing text, arriving while text input is still in use, returns true. That
// also switches this object to typing from keys, so it happens once unless TypeFromKeys(false) is
// called.
bool WindowInput::Apply(const SDL_Event& event, std::vector<DeviceEvent>& out) {
  switch (event.type) {
    case SDL_QUIT:
      out.push_back(Only(DeviceEvent::Kind::End));
      return false;
    case SDL_WINDOWEVENT:
      Window(event.window, out);
      return false;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      Key(event.key, out);
      return false;
    case SDL_TEXTINPUT:
      // Once keys type by themselves, Key already supplies the character; taking the text as well
      // would type it twice.
      if (!from_keys_) Text(event.text.text, out);
      return false;
    case SDL_TEXTEDITING:
      // Empty composing text holds nothing typed, so it is no reason to give up text input.
      if (from_keys_ || event.edit.text[0] == '\0') return false;
      // What is being composed was typed by the player: it counts as typed now, and the
      // input method goes off so that later keys reach the game at once.
      Text(event.edit.text, out);
      // Set here rather than left to the caller, so that text the input method still commits is
      // dropped and the composed characters do not count twice.
      from_keys_ = true;
      return true;
    default:
      Controller(event, out);
      return false;
  }
}

void WindowInput::Window(const SDL_WindowEvent& event, std::vector<DeviceEvent>& out) const {
  using enum DeviceEvent::Kind;
  switch (event.event) {
    case SDL_WINDOWEVENT_CLOSE:
      out.push_back(Only(End));
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      // Key releases that happen elsewhere never reach us.
      out.push_back(Only(KeysLost));
      // The held keys are let go whether or not the game pauses, and before the pause is reported.
      if (focus_pauses_) out.push_back(Only(FocusLost));
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      // Tied to the same setting as FocusLost, so without pausing neither of the two is sent.
      if (focus_pauses_) out.push_back(Only(FocusBack));
      break;
    default:
      break;
  }
}

void WindowInput::Key(const SDL_KeyboardEvent& event, std::vector<DeviceEvent>& out) {
  const SDL_Keysym& keysym = event.keysym;
  // A reference into the table, so the assignments below update the slot of this physical key.
  KeyId& as = down_as_[keysym.scancode];
  if (event.type == SDL_KEYUP) {
    // Press Ctrl+A, let go of Ctrl, then of A: the release is still reported as the Ctrl key that
    // went down. Without a remembered press, for example one made before the window had focus, the
    // name comes from the current modifiers.
    out.push_back(KeyUp(as != KeyId::None ? as : KeyIdOf(keysym), HeldKeyOf(keysym.scancode)));
    as = KeyId::None;
    return;
  }
  // Auto-repeats leave the slot alone, so a modifier pressed during a long hold does not change
  // what the release will be called.
  if (!event.repeat) as = KeyIdOf(keysym);
  // With text input on, a plain letter leaves `ch` at 0 here, and its character follows in a
  // separate text event.
  uint8_t ch = ControlCharacter(keysym);
  if (ch == 0 && from_keys_) ch = PrintableCharacter(keysym);
  DeviceEvent down = KeyDown(KeyIdOf(keysym), HeldKeyOf(keysym.scancode), ch, event.repeat != 0);
  down.alt = (keysym.mod & KMOD_ALT) != 0;
  out.push_back(down);
}

void WindowInput::Text(const char* text, std::vector<DeviceEvent>& out) {
  // Printable ASCII only: the game knows no other character, and a multi-byte UTF-8
  // character is no key of the PC-98's Latin set.
  for (const char* p = text; *p != '\0'; ++p) {
    // The bytes of a multi-byte UTF-8 character are all 0x80 or above, so the test drops every one
    // of them: "aé" types only a.
    const auto ch = static_cast<uint8_t>(*p);
    if (ch >= 0x20 && ch < 0x7F) out.push_back(Typed(ch));
  }
}

void WindowInput::Controller(const SDL_Event& event, std::vector<DeviceEvent>& out) {
  switch (event.type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      out.push_back(Pad(PadButtonOf(event.cbutton.button), event.type == SDL_CONTROLLERBUTTONDOWN));
      break;
    case SDL_CONTROLLERAXISMOTION: {
      const auto axis = event.caxis.axis;
      // Only the left stick counts; the right stick and the triggers are ignored.
      if (axis != SDL_CONTROLLER_AXIS_LEFTX && axis != SDL_CONTROLLER_AXIS_LEFTY) break;
      DeviceEvent moved = Only(axis == SDL_CONTROLLER_AXIS_LEFTX ? DeviceEvent::Kind::StickX
                                                                 : DeviceEvent::Kind::StickY);
      // SDL's raw position, -32768 to 32767, is passed on with no dead zone applied.
      moved.value = event.caxis.value;
      out.push_back(moved);
      break;
    }
    case SDL_CONTROLLERDEVICEREMOVED:
      // The removed controller sends no further releases, so the core is told that it has gone.
      out.push_back(Only(DeviceEvent::Kind::PadGone));
      break;
    default:
      break;
  }
}

}  // namespace gulborin
