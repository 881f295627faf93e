// The browser's keyboard and the page's touch buttons as the PC-98 keyboard: held keys from
// KeyboardEvent.code (exact down and up), characters from KeyboardEvent.key.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "console/machine/console.h"

namespace gulborin {

class WebKeys {
 public:
  // One event as the page writes it, fields apart by tabs:
  //   "d CODE KEY MODS"  a key went down (MODS: c Ctrl, a Alt, m Meta, r a repeat)
  //   "u CODE"           a key went up
  //   "t BUTTON" / "r BUTTON"  a touch button pressed / let go: left right fire plus minus
  //                      esc return
  //   "b"                the page lost the keyboard (blurred, hidden): every key is up
  // Anything else is ignored.
  void Apply(std::string_view event, Keyboard& keys);

 private:
  // A held key may be held from the keyboard and a touch button at once; it is up only
  // when both let go.
  enum Source : uint8_t { kKeyboard = 1, kTouch = 2 };
  void Hold(HeldKey key, Source source, bool down, Keyboard& keys);
  void Touch(std::string_view button, bool down, Keyboard& keys);

  std::array<uint8_t, kHeldKeyCount> sources_{};
};

}  // namespace gulborin
