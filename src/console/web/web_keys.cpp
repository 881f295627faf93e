/*
 * Turns each event line from the page into calls on the Keyboard. Apply splits the line at its
 * tabs and picks a case by the first field and the number of fields; a key going down may both
 * hold a key and type a character. Holds from keys and touch buttons meet in Hold, which keeps one
 * byte of source bits per held key, shared across calls.
 */
#include "console/web/web_keys.h"

#include <optional>
#include <string>
#include <vector>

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

}  // namespace

// Only the change between no source and some source reaches the Keyboard. Keyboard down, touch
// down, keyboard up, touch up takes the byte through 1, 3, 2, 0: one Press at 1, one Release at 0.
void WebKeys::Hold(HeldKey key, Source source, bool down, Keyboard& keys) {
  uint8_t& held = sources_[static_cast<int>(key)];
  const bool was = held != 0;
  held = down ? static_cast<uint8_t>(held | source) : static_cast<uint8_t>(held & ~source);
  if (!was && held != 0) keys.Press(key);
  if (was && held == 0) keys.Release(key);
}

void WebKeys::Touch(std::string_view button, bool down, Keyboard& keys) {
  // A button held types its character once, as a key's first stroke does.
  const auto held = [&](HeldKey key, uint8_t ch) {
    Hold(key, kTouch, down, keys);
    if (down) keys.Type(ch);
  };
  if (button == "left") return held(HeldKey::Left, kKeyCursorLeft);
  if (button == "right") return held(HeldKey::Right, kKeyCursorRight);
  if (button == "fire") return held(HeldKey::Space, ' ');
  if (!down) return;
  if (button == "plus") keys.Type('+');
  if (button == "minus") keys.Type('-');
  if (button == "esc") keys.Type(kKeyEsc);
  if (button == "return") keys.Type(kKeyReturn);
}

void WebKeys::Apply(std::string_view event, Keyboard& keys) {
  const std::vector<std::string_view> f = Fields(event);
  const std::string_view kind = f[0];
  if (kind == "d" && f.size() == 4) {
    const bool repeat = f[3].find('r') != std::string_view::npos;
    // A repeat never holds: a key still down after a "b" event types again but stays released
    // until a fresh stroke.
    if (const auto key = HeldKeyOf(f[1]); key && !repeat) Hold(*key, kKeyboard, true, keys);
    // The browser's key repeat types again, as the PC-98's keyboard repeats.
    if (const uint8_t ch = CharacterOf(f[1], f[2], f[3])) keys.Type(ch);
  } else if (kind == "u" && f.size() == 2) {
    if (const auto key = HeldKeyOf(f[1])) Hold(*key, kKeyboard, false, keys);
  } else if ((kind == "t" || kind == "r") && f.size() == 2) {
    Touch(f[1], kind == "t", keys);
  } else if (kind == "b" && f.size() == 1) {
    // Releases that happen elsewhere never reach the page.
    sources_.fill(0);
    // Goes with clearing the bits: were they left set, the next stroke would find its key already
    // held and send no Press.
    keys.ReleaseAll();
  }
}

}  // namespace gulborin
