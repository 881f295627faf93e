#include "console/window/window_input.h"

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

// The keys the window keeps for itself: none of them types anything the game reads.
WindowCommand CommandKey(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_F12:
      return WindowCommand::Screenshot;
    case SDLK_PAUSE:
    case SDLK_F1:
      return WindowCommand::Pause;
    case SDLK_F2:
      return WindowCommand::Mute;
    case SDLK_F3:
      return WindowCommand::VolumeDown;
    case SDLK_F4:
      return WindowCommand::VolumeUp;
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
        keys.ReleaseAll();
        stick_x_ = stick_y_ = 0;
        return WindowCommand::FocusLost;
      }
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) return WindowCommand::FocusBack;
      return WindowCommand::None;

    case SDL_KEYDOWN: {
      const SDL_Keysym& keysym = event.key.keysym;
      const bool alt = (keysym.mod & KMOD_ALT) != 0;
      if (keysym.sym == SDLK_F11 ||
          (alt && (keysym.sym == SDLK_RETURN || keysym.sym == SDLK_KP_ENTER))) {
        return event.key.repeat ? WindowCommand::None : WindowCommand::ToggleFullscreen;
      }
      if (const WindowCommand command = CommandKey(keysym.sym); command != WindowCommand::None) {
        // The volume steps repeat as the key does; the others act once per press.
        const bool repeats =
            command == WindowCommand::VolumeDown || command == WindowCommand::VolumeUp;
        return event.key.repeat && !repeats ? WindowCommand::None : command;
      }
      KeyDown(event.key, keys);
      return WindowCommand::None;
    }

    case SDL_KEYUP: {
      HeldKey key;
      if (HeldKeyOf(event.key.keysym.scancode, key)) Hold(key, kKeyboard, false, keys);
      return WindowCommand::None;
    }

    case SDL_TEXTINPUT:
      if (from_keys_) return WindowCommand::None;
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
