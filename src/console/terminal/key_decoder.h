// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal's input bytes as key events: legacy bytes and escape sequences (CSI and SS3
// cursor keys), the kitty keyboard protocol's press/repeat/release reports, and the answers
// to the host's start-up queries. Pure: bytes in, events out, no I/O and no clock, so that
// the host decides how long a lone ESC may wait for the rest of a sequence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/input/key_bindings.h"
#include "console/machine/console.h"

namespace gulborin {

enum class KeyAction : uint8_t { Press, Repeat, Release };

struct KeyEvent {
  enum class Kind : uint8_t {
    Key,               // a key: ch for the key buffer (0: none), held for KeyGroupState
    Suspend,           // Ctrl-Z
    KittyFlags,        // CSI ? flags u: the terminal speaks the kitty keyboard protocol
    DeviceAttributes,  // CSI ? ... c: the answer every terminal gives to CSI c
    CursorPosition,    // CSI row ; column R
    TextAreaSize,      // CSI 8 ; rows ; columns t: the answer to CSI 18 t
  };
  Kind kind = Kind::Key;
  uint8_t ch = 0;
  std::optional<HeldKey> held;
  // Which key it was, for the player's bindings (function keys and the like come with ch
  // 0); None where the terminal does not say.
  KeyId key = KeyId::None;
  // Legacy bytes give Press for a press and for each repeat alike; only the kitty
  // protocol tells the three apart.
  KeyAction action = KeyAction::Press;
  int row = 0;     // CursorPosition; TextAreaSize: the rows
  int column = 0;  // CursorPosition; TextAreaSize: the columns; KittyFlags: the flags
};

class KeyDecoder {
 public:
  // A sequence longer than this is line noise: it is dropped.
  static constexpr size_t kMaxSequence = 64;

  // Decodes bytes, appending complete events to `out`; an incomplete sequence at the end
  // is kept for the next call.
  void Feed(std::span<const uint8_t> bytes, std::vector<KeyEvent>& out);
  // True while an escape sequence has begun and not ended.
  bool Pending() const { return !pending_.empty(); }
  // No more bytes came in time: a lone ESC is the ESC key (and ESC + one byte the ESC key
  // and that byte); a longer unfinished sequence is dropped.
  void Expire(std::vector<KeyEvent>& out);

 private:
  void Step(uint8_t byte, std::vector<KeyEvent>& out);
  void Ground(uint8_t byte, std::vector<KeyEvent>& out);
  void Csi(std::vector<KeyEvent>& out);  // pending_ holds a complete CSI sequence
  void Ss3(uint8_t final_byte, std::vector<KeyEvent>& out);

  std::string pending_;      // the sequence so far, from its ESC on
  bool discarding_ = false;  // inside an over-long sequence: skip to its final byte
};

}  // namespace gulborin
