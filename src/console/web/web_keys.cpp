// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/web/web_keys.h"

#include <charconv>
#include <optional>
#include <string>
#include <utility>

namespace gulborin {
namespace {

// The fields are views into the event, so they last only as long as its text. Empty fields are
// kept: "d", "KeyZ", "z" and empty MODS still make four, and an empty event gives one empty field,
// so f[0] exists in Apply.
std::vector<std::string_view> Fields(std::string_view event) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t tab = event.find('\t');
    fields.push_back(event.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    event.remove_prefix(tab + 1);
  }
}

std::optional<HeldKey> HeldKeyOf(std::string_view code) {
  if (code == "ArrowLeft") return HeldKey::Left;
  if (code == "ArrowRight") return HeldKey::Right;
  if (code == "KeyZ") return HeldKey::Z;
  if (code == "KeyX") return HeldKey::X;
  if (code == "Space") return HeldKey::Space;
  return std::nullopt;
}

// The character a key types: the keys that give no text by their code, Ctrl-C as 3, the
// rest as the layout gives them (KeyboardEvent.key), printable ASCII only.
uint8_t CharacterOf(std::string_view code, std::string_view key, std::string_view mods) {
  // These keys are tested before the modifiers, so Ctrl or Alt with Return, Esc or an arrow still
  // types it.
  if (code == "Enter" || code == "NumpadEnter" || key == "Enter") return kKeyReturn;
  if (key == "Escape") return kKeyEsc;
  if (code == "ArrowLeft") return kKeyCursorLeft;
  if (code == "ArrowRight") return kKeyCursorRight;
  if (code == "ArrowUp") return kKeyCursorUp;
  if (code == "ArrowDown") return kKeyCursorDown;
  const bool ctrl = mods.find('c') != std::string_view::npos;
  if (ctrl) return key == "c" || key == "C" || code == "KeyC" ? kKeyCtrlC : 0;
  if (mods.find('a') != std::string_view::npos || mods.find('m') != std::string_view::npos)
    return 0;
  // Names such as "Shift" are longer than one byte, and so is a non-ASCII letter in UTF-8; both
  // type nothing.
  if (key.size() == 1 && key[0] >= 0x20 && key[0] < 0x7F) return static_cast<uint8_t>(key[0]);
  return 0;
}

// The key as the player names it, by its place; a letter with Ctrl as the Ctrl key, as the
// window names it.
KeyId KeyIdOf(std::string_view code, std::string_view mods) {
  const auto numbered = [&](std::string_view stem, KeyId first, int count) {
    if (!code.starts_with(stem)) return KeyId::None;
    const std::string_view rest = code.substr(stem.size());
    for (int n = 0; n < count; ++n) {
      if (rest == std::to_string(n + (first == KeyId::F1 ? 1 : 0))) return Offset(first, n);
    }
    return KeyId::None;
  };
  if (code.size() == 4 && code.starts_with("Key")) {
    return mods.find('c') != std::string_view::npos ? CtrlKey(code[3]) : LetterKey(code[3]);
  }
  for (const KeyId key : {numbered("Digit", KeyId::Digit0, 10), numbered("F", KeyId::F1, 12),
                          numbered("Numpad", KeyId::Keypad0, 10)}) {
    if (key != KeyId::None) return key;
  }
  static constexpr std::pair<std::string_view, KeyId> kNamed[] = {
      {"Space", KeyId::Space},
      {"Enter", KeyId::Return},
      {"NumpadEnter", KeyId::KeypadEnter},
      {"Escape", KeyId::Escape},
      {"ArrowLeft", KeyId::Left},
      {"ArrowRight", KeyId::Right},
      {"ArrowUp", KeyId::Up},
      {"ArrowDown", KeyId::Down},
      {"Tab", KeyId::Tab},
      {"Backspace", KeyId::Backspace},
      {"Minus", KeyId::Minus},
      {"Equal", KeyId::Equals},
      {"Semicolon", KeyId::Semicolon},
      {"Pause", KeyId::Pause},
  };
  for (const auto& [name, key] : kNamed)
    if (code == name) return key;
  return KeyId::None;
}

void Touch(std::string_view button, bool down, std::vector<DeviceEvent>& out) {
  // A button held types its character once, as a key's first stroke does.
  if (button == "left") return out.push_back(Pad(PadButton::Left, down));
  if (button == "right") return out.push_back(Pad(PadButton::Right, down));
  if (button == "fire") return out.push_back(Pad(PadButton::South, down));
  if (!down) return;
  // The pause whatever key the settings bind to it: a phone has no keys to bind.
  if (button == "pause") out.push_back(Asking(PortAction::Pause));
  if (button == "plus") out.push_back(Typed('+'));
  if (button == "minus") out.push_back(Typed('-'));
  if (button == "esc") out.push_back(Typed(kKeyEsc));
  if (button == "return") out.push_back(Typed(kKeyReturn));
}

// The game pad's buttons by the standard layout's names (the page's polling names them).
std::optional<PadButton> PadButtonOf(std::string_view name) {
  static constexpr std::pair<std::string_view, PadButton> kButtons[] = {
      {"left", PadButton::Left},
      {"right", PadButton::Right},
      {"up", PadButton::Up},
      {"down", PadButton::Down},
      {"south", PadButton::South},
      {"east", PadButton::East},
      {"lshoulder", PadButton::LeftShoulder},
      {"rshoulder", PadButton::RightShoulder},
      {"start", PadButton::Start},
  };
  for (const auto& [n, button] : kButtons)
    if (name == n) return button;
  return std::nullopt;
}

std::optional<int> StickValue(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < -32768 || value > 32767) return std::nullopt;
  return value;
}

}  // namespace

void ReadPageEvent(std::string_view event, std::vector<DeviceEvent>& out) {
  const std::vector<std::string_view> f = Fields(event);
  const std::string_view kind = f[0];
  if (kind == "d" && f.size() == 4) {
    const bool repeat = f[3].find('r') != std::string_view::npos;
    out.push_back(
        KeyDown(KeyIdOf(f[1], f[3]), HeldKeyOf(f[1]), CharacterOf(f[1], f[2], f[3]), repeat));
  } else if (kind == "u" && (f.size() == 2 || f.size() == 3)) {
    // Named as at its press: Ctrl may be let go first, and a binding lets go what it held.
    out.push_back(KeyUp(KeyIdOf(f[1], f.size() == 3 ? f[2] : ""), HeldKeyOf(f[1])));
  } else if ((kind == "t" || kind == "r") && f.size() == 2) {
    Touch(f[1], kind == "t", out);
  } else if (kind == "p" && f.size() == 3 && (f[2] == "0" || f[2] == "1")) {
    if (const auto button = PadButtonOf(f[1])) out.push_back(Pad(*button, f[2] == "1"));
  } else if ((kind == "x" || kind == "y") && f.size() == 2) {
    if (const auto value = StickValue(f[1])) {
      DeviceEvent moved = Only(kind == "x" ? DeviceEvent::Kind::StickX : DeviceEvent::Kind::StickY);
      moved.value = *value;
      out.push_back(moved);
    }
  } else if (kind == "g" && f.size() == 1) {
    out.push_back(Only(DeviceEvent::Kind::PadGone));
  } else if (kind == "b" && f.size() == 1) {
    // Releases that happen elsewhere never reach the page.
    out.push_back(Only(DeviceEvent::Kind::KeysLost));
  } else if (kind == "h" && f.size() == 1) {
    // The tab is hidden: the player is away, as from a window without the focus.
    out.push_back(Only(DeviceEvent::Kind::KeysLost));
    out.push_back(Only(DeviceEvent::Kind::FocusLost));
  } else if (kind == "v" && f.size() == 1) {
    out.push_back(Only(DeviceEvent::Kind::FocusBack));
  } else if (kind == "e" && f.size() == 1) {
    // The tab is closing: the game ends through its Shutdown, as after SIGTERM.
    out.push_back(Only(DeviceEvent::Kind::End));
  }
}

}  // namespace gulborin
