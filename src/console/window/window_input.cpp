#include "console/window/window_input.h"

#include <algorithm>
#include <utility>

namespace gulborin {
namespace {

// A stick counts as pushed beyond this, and as back in the centre below the lower mark,
// so that a stick resting near the edge does not chatter.
constexpr int kStickOn = 16000;
constexpr int kStickOff = 8000;

bool HeldKeyOf(SDL_Scancode scancode, HeldKey& key) {
  switch (scancode) {
    case SDL_SCANCODE_LEFT:
      key = HeldKey::Left;
      return true;
    case SDL_SCANCODE_RIGHT:
      key = HeldKey::Right;
      return true;
    case SDL_SCANCODE_Z:
      key = HeldKey::Z;
      return true;
    case SDL_SCANCODE_X:
      key = HeldKey::X;
      return true;
    case SDL_SCANCODE_SPACE:
      key = HeldKey::Space;
      return true;
    default:
      return false;
  }
}

// The character a key types by itself, for keys that give no text: 0 for none.
uint8_t ControlCharacter(const SDL_Keysym& keysym) {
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
    if (latin ? keysym.sym == SDLK_c : keysym.scancode == SDL_SCANCODE_C) return kKeyCtrlC;
  }
  return 0;
}

// A printable key as it types without text input: its own character, shifted as on a US
// keyboard; the keypad's characters as they are.
uint8_t PrintableCharacter(const SDL_Keysym& keysym) {
  if (keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return 0;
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
  if (ch >= 'a' && ch <= 'z') return shift != caps ? static_cast<uint8_t>(ch - 'a' + 'A') : ch;
  if (!shift) return ch;
  static constexpr char kPlain[] = "1234567890-=[]\\;',./`";
  static constexpr char kShifted[] = "!@#$%^&*()_+{}|:\"<>?~";
  for (size_t i = 0; kPlain[i] != '\0'; ++i) {
    if (kPlain[i] == static_cast<char>(ch)) return static_cast<uint8_t>(kShifted[i]);
  }
  return ch;
}

// The key as the player names it: letters and symbols by the player's layout.
KeyId KeyIdOf(const SDL_Keysym& keysym) {
  const SDL_Keycode sym = keysym.sym;
  if (sym >= SDLK_a && sym <= SDLK_z) {
    return (keysym.mod & KMOD_CTRL) ? CtrlKey(sym) : LetterKey(sym);
  }
  if (sym >= SDLK_0 && sym <= SDLK_9) return Offset(KeyId::Digit0, sym - SDLK_0);
  if (sym >= SDLK_F1 && sym <= SDLK_F12) return Offset(KeyId::F1, sym - SDLK_F1);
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
      return KeyId::None;
  }
}

WindowCommand CommandOf(BoundAction action) {
  switch (action) {
    case BoundAction::Pause:
      return WindowCommand::Pause;
    case BoundAction::Mute:
      return WindowCommand::Mute;
    case BoundAction::VolumeDown:
      return WindowCommand::VolumeDown;
    case BoundAction::VolumeUp:
      return WindowCommand::VolumeUp;
    case BoundAction::Fullscreen:
      return WindowCommand::ToggleFullscreen;
    case BoundAction::Screenshot:
      return WindowCommand::Screenshot;
    default:
      return WindowCommand::None;
  }
}

}  // namespace

void WindowInput::Hold(HeldKey key, Source source, bool down, Keyboard& keys) {
  uint8_t& held = sources_[static_cast<int>(key)];
  const bool was = held != 0;
  held = down ? static_cast<uint8_t>(held | source) : static_cast<uint8_t>(held & ~source);
  if (!was && held != 0) keys.Press(key);
  if (was && held == 0) keys.Release(key);
}

void WindowInput::DropControllers(Keyboard& keys) {
  for (int k = 0; k < kHeldKeyCount; ++k) {
    Hold(static_cast<HeldKey>(k), kPad, false, keys);
    Hold(static_cast<HeldKey>(k), kStick, false, keys);
  }
  stick_x_ = stick_y_ = 0;
}

void WindowInput::KeyDown(const SDL_KeyboardEvent& event, Keyboard& keys) {
  if (!event.repeat) {
    HeldKey key;
    if (HeldKeyOf(event.keysym.scancode, key)) Hold(key, kKeyboard, true, keys);
  }
  // The OS's key repeat types again, as the PC-98's keyboard repeats.
  if (const uint8_t ch = ControlCharacter(event.keysym)) {
    keys.Type(ch);
  } else if (from_keys_) {
    if (const uint8_t printable = PrintableCharacter(event.keysym)) keys.Type(printable);
  }
}

WindowCommand WindowInput::BoundKeyDown(const SDL_KeyboardEvent& event, BoundAction action,
                                        Keyboard& keys) {
  drop_text_ = true;
  if (const std::optional<GameKey> game = GameKeyOf(action)) {
    // As the game's own key: held from the press, typed again on each repeat.
    if (!event.repeat) {
      bound_held_[event.keysym.scancode] = game->held;
      Hold(game->held, kBound, true, keys);
    }
    keys.Type(game->typed);
    return WindowCommand::None;
  }
  // The volume steps repeat as the key does; the others act once per press.
  const WindowCommand command = CommandOf(action);
  const bool repeats = command == WindowCommand::VolumeDown || command == WindowCommand::VolumeUp;
  return event.repeat && !repeats ? WindowCommand::None : command;
}

void WindowInput::StickX(int direction, Keyboard& keys) {
  if (direction == stick_x_) return;
  stick_x_ = direction;
  Hold(HeldKey::Left, kStick, direction < 0, keys);
  Hold(HeldKey::Right, kStick, direction > 0, keys);
  if (direction < 0) keys.Type(kKeyCursorLeft);
  if (direction > 0) keys.Type(kKeyCursorRight);
}

void WindowInput::StickY(int direction, Keyboard& keys) {
  if (direction == stick_y_) return;
  stick_y_ = direction;
  if (direction < 0) keys.Type(kKeyCursorUp);
  if (direction > 0) keys.Type(kKeyCursorDown);
}

WindowCommand WindowInput::Apply(const SDL_Event& event, Keyboard& keys) {
  switch (event.type) {
    case SDL_QUIT:
      return WindowCommand::Close;

    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) return WindowCommand::Close;
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
        // Key releases that happen elsewhere never reach us.
        sources_.fill(0);
        bound_held_.fill(std::nullopt);
        keys.ReleaseAll();
        stick_x_ = stick_y_ = 0;
        return WindowCommand::FocusLost;
      }
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) return WindowCommand::FocusBack;
      return WindowCommand::None;

    case SDL_KEYDOWN: {
      const SDL_Keysym& keysym = event.key.keysym;
      drop_text_ = false;
      if (const auto action = map_.Find(KeyIdOf(keysym))) {
        return BoundKeyDown(event.key, *action, keys);
      }
      const bool alt = (keysym.mod & KMOD_ALT) != 0;
      if (alt && (keysym.sym == SDLK_RETURN || keysym.sym == SDLK_KP_ENTER) &&
          map_.Default(BoundAction::Fullscreen)) {
        return event.key.repeat ? WindowCommand::None : WindowCommand::ToggleFullscreen;
      }
      KeyDown(event.key, keys);
      return WindowCommand::None;
    }

    case SDL_KEYUP: {
      drop_text_ = false;
      std::optional<HeldKey>& bound = bound_held_[event.key.keysym.scancode];
      if (bound) {
        const HeldKey key = *bound;
        bound.reset();
        // Another bound key may hold the same game key still.
        if (std::ranges::find(bound_held_, std::optional<HeldKey>(key)) == bound_held_.end()) {
          Hold(key, kBound, false, keys);
        }
        return WindowCommand::None;
      }
      HeldKey key;
      if (HeldKeyOf(event.key.keysym.scancode, key)) Hold(key, kKeyboard, false, keys);
      return WindowCommand::None;
    }

    case SDL_TEXTINPUT:
      if (from_keys_ || std::exchange(drop_text_, false)) return WindowCommand::None;
      // Printable ASCII only: the game knows no other character, and a multi-byte UTF-8
      // character is no key of the PC-98's Latin set.
      for (const char* p = event.text.text; *p != '\0'; ++p) {
        const auto ch = static_cast<uint8_t>(*p);
        if (ch >= 0x20 && ch < 0x7F) keys.Type(ch);
      }
      return WindowCommand::None;

    case SDL_TEXTEDITING:
      if (from_keys_ || event.edit.text[0] == '\0') return WindowCommand::None;
      // What is being composed was typed by the player: it counts as typed now, and the
      // input method goes off so that later keys reach the game at once.
      for (const char* p = event.edit.text; *p != '\0'; ++p) {
        const auto ch = static_cast<uint8_t>(*p);
        if (ch >= 0x20 && ch < 0x7F) keys.Type(ch);
      }
      return WindowCommand::StopComposing;

    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      const bool down = event.type == SDL_CONTROLLERBUTTONDOWN;
      switch (event.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
          Hold(HeldKey::Left, kPad, down, keys);
          if (down) keys.Type(kKeyCursorLeft);
          break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
          Hold(HeldKey::Right, kPad, down, keys);
          if (down) keys.Type(kKeyCursorRight);
          break;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
          if (down) keys.Type(kKeyCursorUp);
          break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
          if (down) keys.Type(kKeyCursorDown);
          break;
        case SDL_CONTROLLER_BUTTON_A:  // the south button, whatever its label
          Hold(HeldKey::Space, kPad, down, keys);
          if (down) keys.Type(' ');
          break;
        // The rest only type: the east button quits, the shoulders set the speed, start
        // starts a game from the title.
        case SDL_CONTROLLER_BUTTON_B:
          if (down) keys.Type(kKeyEsc);
          break;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
          if (down) keys.Type('-');
          break;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
          if (down) keys.Type('+');
          break;
        case SDL_CONTROLLER_BUTTON_START:
          if (down) keys.Type(' ');
          break;
        default:
          break;
      }
      return WindowCommand::None;
    }

    case SDL_CONTROLLERAXISMOTION: {
      const int value = event.caxis.value;
      auto direction = [&](int current) {
        if (value >= kStickOn) return 1;
        if (value <= -kStickOn) return -1;
        if (value > -kStickOff && value < kStickOff) return 0;
        return current;  // between the marks: as it was
      };
      if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) StickX(direction(stick_x_), keys);
      if (event.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) StickY(direction(stick_y_), keys);
      return WindowCommand::None;
    }

    case SDL_CONTROLLERDEVICEREMOVED:
      DropControllers(keys);
      return WindowCommand::None;

    default:
      return WindowCommand::None;
  }
}

}  // namespace gulborin
