// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/terminal/key_decoder.h"

#include <string_view>

namespace gulborin {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr int kKittyPause = 57362;

// The key that types a character (shifted as on a US keyboard), for the bindings.
KeyId KeyOfCharacter(uint8_t ch) {
  if (const KeyId letter = LetterKey(ch); letter != KeyId::None) return letter;
  if (ch >= '0' && ch <= '9') return Offset(KeyId::Digit0, ch - '0');
  if (ch >= 0x01 && ch <= 0x1A && ch != 0x08 && ch != '\t' && ch != '\n' && ch != '\r')
    return CtrlKey('a' + ch - 1);
  static constexpr std::string_view kPlain = "-=[]\\;',./`";
  static constexpr std::string_view kShifted = "_+{}|:\"<>?~";
  static constexpr KeyId kKeys[] = {KeyId::Minus,        KeyId::Equals,    KeyId::BracketLeft,
                                    KeyId::BracketRight, KeyId::Backslash, KeyId::Semicolon,
                                    KeyId::Apostrophe,   KeyId::Comma,     KeyId::Period,
                                    KeyId::Slash,        KeyId::Backquote};
  static_assert(std::size(kKeys) == kPlain.size() && kPlain.size() == kShifted.size());
  if (const size_t at = kPlain.find(static_cast<char>(ch)); at != std::string_view::npos)
    return kKeys[at];
  if (const size_t at = kShifted.find(static_cast<char>(ch)); at != std::string_view::npos)
    return kKeys[at];
  static constexpr std::string_view kShiftedDigits = ")!@#$%^&*(";
  if (const size_t at = kShiftedDigits.find(static_cast<char>(ch)); at != std::string_view::npos)
    return Offset(KeyId::Digit0, static_cast<int>(at));
  switch (ch) {
    case ' ':
      return KeyId::Space;
    case '\t':
      return KeyId::Tab;
    case 0x08:
    case 0x7F:
      return KeyId::Backspace;
    case '\r':
    case '\n':
      return KeyId::Return;
    case kEsc:
      return KeyId::Escape;
    case kKeyCursorLeft:
      return KeyId::Left;
    case kKeyCursorRight:
      return KeyId::Right;
    case kKeyCursorUp:
      return KeyId::Up;
    case kKeyCursorDown:
      return KeyId::Down;
    default:
      return KeyId::None;
  }
}

KeyEvent Key(uint8_t ch, std::optional<HeldKey> held = std::nullopt,
             KeyAction action = KeyAction::Press, KeyId key = KeyId::None) {
  KeyEvent event;
  event.ch = ch;
  event.held = held;
  event.action = action;
  event.key = key == KeyId::None ? KeyOfCharacter(ch) : key;
  return event;
}

// A key that types nothing the game reads (a function key, Home): only its identity.
KeyEvent Named(KeyId key, KeyAction action = KeyAction::Press) {
  KeyEvent event;
  event.key = key;
  event.action = action;
  return event;
}

KeyEvent Kind(KeyEvent::Kind kind) {
  KeyEvent event;
  event.kind = kind;
  return event;
}

// The held key a character stands for.
std::optional<HeldKey> HeldFor(uint8_t ch) {
  switch (ch) {
    case ' ':
      return HeldKey::Space;
    case 'z':
    case 'Z':
      return HeldKey::Z;
    case 'x':
    case 'X':
      return HeldKey::X;
    case kKeyCursorLeft:
      return HeldKey::Left;
    case kKeyCursorRight:
      return HeldKey::Right;
    default:
      return std::nullopt;
  }
}

std::optional<uint8_t> CursorCode(uint8_t final_byte) {
  switch (final_byte) {
    case 'A':
      return kKeyCursorUp;
    case 'B':
      return kKeyCursorDown;
    case 'C':
      return kKeyCursorRight;
    case 'D':
      return kKeyCursorLeft;
    default:
      return std::nullopt;
  }
}

// A CSI sequence's parameters: fields split by ';', each split by ':'; -1 where empty.
struct Params {
  char marker = 0;  // '?', '<', '=' or '>' before the parameters, else 0
  std::vector<std::vector<int>> fields;

  int Get(size_t field, size_t sub, int absent) const {
    if (field >= fields.size() || sub >= fields[field].size() || fields[field][sub] < 0)
      return absent;
    return fields[field][sub];
  }
};

Params ParseParams(std::string_view body) {
  Params params;
  if (!body.empty() && (body[0] == '?' || body[0] == '<' || body[0] == '=' || body[0] == '>')) {
    params.marker = body[0];
    body.remove_prefix(1);
  }
  params.fields.emplace_back();
  params.fields.back().push_back(-1);
  for (const char c : body) {
    if (c == ';') {
      params.fields.emplace_back();
      params.fields.back().push_back(-1);
    } else if (c == ':') {
      params.fields.back().push_back(-1);
    } else if (c >= '0' && c <= '9') {
      int& value = params.fields.back().back();
      if (value < 0) value = 0;
      if (value < 10'000'000) value = value * 10 + (c - '0');
    }
  }
  return params;
}

KeyAction ActionOf(int event_type) {
  switch (event_type) {
    case 2:
      return KeyAction::Repeat;
    case 3:
      return KeyAction::Release;
    default:
      return KeyAction::Press;
  }
}

// Kitty's codes for the keypad (its keys have codes of their own in the private area).
std::optional<uint8_t> KeypadCharacter(int code) {
  if (code >= 57399 && code <= 57408) return static_cast<uint8_t>('0' + (code - 57399));
  switch (code) {
    case 57409:
      return '.';
    case 57410:
      return '/';
    case 57411:
      return '*';
    case 57412:
      return '-';
    case 57413:
      return '+';
    case 57414:
      return kKeyReturn;
    case 57415:
      return '=';
    case 57417:
      return kKeyCursorLeft;
    case 57418:
      return kKeyCursorRight;
    case 57419:
      return kKeyCursorUp;
    case 57420:
      return kKeyCursorDown;
    default:
      return std::nullopt;
  }
}

// CSI number ~ (and the kitty protocol's CSI 1 P for F1): function keys and the six above
// the cursor keys, with the numbers xterm gives them.
KeyId FunctionKey(uint8_t final_byte, int number) {
  switch (final_byte) {
    case 'P':
    case 'Q':
    case 'S':
      return Offset(KeyId::F1, final_byte == 'S' ? 3 : final_byte - 'P');
    case 'H':
      return KeyId::Home;
    case 'F':
      return KeyId::End;
    case '~':
      break;
    default:
      return KeyId::None;
  }
  if (number >= 11 && number <= 15) return Offset(KeyId::F1, number - 11);
  if (number >= 17 && number <= 21) return Offset(KeyId::F1, number - 12);
  if (number == 23 || number == 24) return Offset(KeyId::F1, number - 13);
  switch (number) {
    case 1:
    case 7:
      return KeyId::Home;
    case 2:
      return KeyId::Insert;
    case 3:
      return KeyId::Delete;
    case 4:
    case 8:
      return KeyId::End;
    case 5:
      return KeyId::PageUp;
    case 6:
      return KeyId::PageDown;
    default:
      return KeyId::None;
  }
}

// CSI code[:shifted[:base]] ; modifiers[:event] ; text u, the kitty protocol's key report.
void KittyKey(const Params& params, std::vector<KeyEvent>& out) {
  const int code = params.Get(0, 0, -1);
  const int shifted = params.Get(0, 1, -1);
  const int modifiers = (params.Get(1, 0, 1) - 1) & ~(64 | 128);  // caps and num lock aside
  const KeyAction action = ActionOf(params.Get(1, 1, 1));
  const bool shift = (modifiers & 1) != 0;
  const bool ctrl = (modifiers & 4) != 0;
  const int text = params.Get(2, 0, -1);

  uint8_t ch = 0;
  if (code == kKeyReturn || code == kKeyEsc || code == '\t') {
    ch = static_cast<uint8_t>(code);
  } else if (code == 127) {
    ch = 8;  // Backspace
  } else if (ctrl && code >= 'a' && code <= 'z') {
    if (code == 'z') {
      if (action == KeyAction::Press) out.push_back(Kind(KeyEvent::Kind::Suspend));
      return;
    }
    ch = static_cast<uint8_t>(code & 0x1F);
  } else if (text >= 0x20 && text <= 0x7E) {
    ch = static_cast<uint8_t>(text);
  } else if (code >= 0x20 && code <= 0x7E) {
    ch = static_cast<uint8_t>(code);
    if (shift) {
      if (shifted >= 0x20 && shifted <= 0x7E) {
        ch = static_cast<uint8_t>(shifted);
      } else if (code >= 'a' && code <= 'z') {
        ch = static_cast<uint8_t>(code - 'a' + 'A');
      }
    }
  } else if (const auto keypad = KeypadCharacter(code)) {
    ch = *keypad;
  }
  // The key itself, apart from what it types: Ctrl-M is no RETURN to a binding.
  KeyId key = KeyId::None;
  if (code >= 'a' && code <= 'z') {
    key = ctrl ? CtrlKey(code) : LetterKey(code);
  } else if (code >= 57399 && code <= 57408) {
    key = Offset(KeyId::Keypad0, code - 57399);
  } else if (code >= 57409 && code <= 57414) {
    static constexpr KeyId kKeypad[] = {KeyId::KeypadPeriod,   KeyId::KeypadDivide,
                                        KeyId::KeypadMultiply, KeyId::KeypadMinus,
                                        KeyId::KeypadPlus,     KeyId::KeypadEnter};
    key = kKeypad[code - 57409];
  } else if (code == kKittyPause) {
    out.push_back(Named(KeyId::Pause, action));
    return;
  } else if (code >= 0 && code < 0x80) {
    key = KeyOfCharacter(static_cast<uint8_t>(code));
  }
  if (ch == 0) return;  // a modifier, a function key, a character outside ASCII
  std::optional<HeldKey> held = HeldFor(ch);
  if (code >= 'a' && code <= 'z') held = HeldFor(static_cast<uint8_t>(code));  // Z held as z
  out.push_back(Key(ch, held, action, key));
}

}  // namespace

void KeyDecoder::Feed(std::span<const uint8_t> bytes, std::vector<KeyEvent>& out) {
  for (const uint8_t byte : bytes) Step(byte, out);
}

void KeyDecoder::Expire(std::vector<KeyEvent>& out) {
  if (pending_.size() == 1) {
    out.push_back(Key(kKeyEsc));
  } else if (pending_.size() == 2) {
    // ESC and one more byte that did not grow into a sequence: ESC, then the key itself.
    const auto second = static_cast<uint8_t>(pending_[1]);
    out.push_back(Key(kKeyEsc));
    pending_.clear();
    Ground(second, out);
  }
  pending_.clear();
  discarding_ = false;
}

void KeyDecoder::Step(uint8_t byte, std::vector<KeyEvent>& out) {
  if (discarding_) {
    if (byte >= 0x40 && byte <= 0x7E) discarding_ = false;
    return;
  }
  if (pending_.empty()) {
    Ground(byte, out);
    return;
  }
  if (pending_.size() == 1) {  // after ESC
    if (byte == '[' || byte == 'O') {
      pending_.push_back(static_cast<char>(byte));
    } else if (byte == kEsc) {
      out.push_back(Key(kKeyEsc));  // ESC ESC: the first one was the key
    } else {
      // ESC and a key (what a terminal sends for Alt + key): both as keys.
      pending_.clear();
      out.push_back(Key(kKeyEsc));
      Ground(byte, out);
    }
    return;
  }
  if (pending_[1] == 'O') {  // SS3: one final byte
    pending_.clear();
    if (byte == kEsc) {
      out.push_back(Key(kKeyEsc));
      Ground('O', out);
      pending_.push_back(static_cast<char>(kEsc));
    } else {
      Ss3(byte, out);
    }
    return;
  }
  // CSI: parameter and intermediate bytes, then a final byte.
  if (byte >= 0x20 && byte <= 0x3F) {
    if (pending_.size() >= kMaxSequence) {
      pending_.clear();
      discarding_ = true;
      return;
    }
    pending_.push_back(static_cast<char>(byte));
  } else if (byte >= 0x40 && byte <= 0x7E) {
    pending_.push_back(static_cast<char>(byte));
    Csi(out);
    pending_.clear();
  } else {
    // A control byte breaks the sequence off; it counts on its own.
    pending_.clear();
    Ground(byte, out);
  }
}

void KeyDecoder::Ground(uint8_t byte, std::vector<KeyEvent>& out) {
  if (byte == kEsc) {
    pending_.push_back(static_cast<char>(kEsc));
  } else if (byte == '\r' || byte == '\n') {
    out.push_back(Key(kKeyReturn));
  } else if (byte == kCtrlZ) {
    out.push_back(Kind(KeyEvent::Kind::Suspend));
  } else if (byte == 0x7F) {
    out.push_back(Key(8));  // the Backspace key sends DEL
  } else if (byte >= 0x01 && byte < 0x80) {
    out.push_back(Key(byte, HeldFor(byte)));
  }
  // NUL and the bytes of non-ASCII characters put nothing into the key buffer.
}

void KeyDecoder::Csi(std::vector<KeyEvent>& out) {
  const auto final_byte = static_cast<uint8_t>(pending_.back());
  const std::string_view body(pending_.data() + 2, pending_.size() - 3);
  const Params params = ParseParams(body);
  if (params.marker == '?') {
    if (final_byte == 'u') {
      KeyEvent event = Kind(KeyEvent::Kind::KittyFlags);
      event.column = params.Get(0, 0, 0);
      out.push_back(event);
    } else if (final_byte == 'c') {
      out.push_back(Kind(KeyEvent::Kind::DeviceAttributes));
    }
    return;
  }
  if (params.marker != 0) return;
  const KeyAction action = ActionOf(params.Get(1, 1, 1));
  if (final_byte == 'u') {
    KittyKey(params, out);
  } else if (const auto cursor = CursorCode(final_byte)) {
    out.push_back(Key(*cursor, HeldFor(*cursor), action));
  } else if (final_byte == 'R') {
    KeyEvent event = Kind(KeyEvent::Kind::CursorPosition);
    event.row = params.Get(0, 0, 1);
    event.column = params.Get(1, 0, 1);
    out.push_back(event);
  } else if (final_byte == 't') {
    if (params.Get(0, 0, 0) != 8) return;
    KeyEvent event = Kind(KeyEvent::Kind::TextAreaSize);
    event.row = params.Get(1, 0, 0);
    event.column = params.Get(2, 0, 0);
    out.push_back(event);
  } else if (const KeyId key = FunctionKey(final_byte, params.Get(0, 0, 1)); key != KeyId::None) {
    // Function keys, Home, End and the rest mean nothing to the game; only to a binding.
    out.push_back(Named(key, action));
  }
}

void KeyDecoder::Ss3(uint8_t final_byte, std::vector<KeyEvent>& out) {
  if (const auto cursor = CursorCode(final_byte)) {
    out.push_back(Key(*cursor, HeldFor(*cursor)));
    return;
  }
  if (final_byte >= 'P' && final_byte <= 'S') {  // F1..F4
    out.push_back(Named(Offset(KeyId::F1, final_byte - 'P')));
    return;
  }
  // The keypad in application mode.
  if (final_byte >= 'p' && final_byte <= 'y') {
    out.push_back(Key(static_cast<uint8_t>('0' + (final_byte - 'p')), std::nullopt,
                      KeyAction::Press, Offset(KeyId::Keypad0, final_byte - 'p')));
    return;
  }
  switch (final_byte) {
    case 'M':
      out.push_back(Key(kKeyReturn));
      break;
    case 'k':
      out.push_back(Key('+'));
      break;
    case 'm':
      out.push_back(Key('-'));
      break;
    case 'j':
      out.push_back(Key('*'));
      break;
    case 'o':
      out.push_back(Key('/'));
      break;
    case 'n':
      out.push_back(Key('.'));
      break;
    case 'X':
      out.push_back(Key('='));
      break;
    default:
      break;
  }
}

}  // namespace gulborin
