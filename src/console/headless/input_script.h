// The headless host's input script: one key event a line, on the virtual clock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace gulborin {

enum class InputAction : uint8_t { Press, Release, Type };

struct InputEvent {
  int64_t at_us = 0;  // the first whole microsecond at or after the line's time
  InputAction action = InputAction::Type;
  HeldKey key = HeldKey::Space;  // Press and Release
  uint8_t ch = 0;                // Type
  bool operator==(const InputEvent&) const = default;
};

struct InputScript {
  std::vector<InputEvent> events;  // in time order; a line's events in the order it names them
  std::string error;               // "FILE:LINE: what", empty when the script was read
  bool ok() const { return error.empty(); }
};

// Reads a script:
//   <ms> down left|right|z|x|space   held from then on; z, x and space also type their
//                                    character, left and right type 0x1D and 0x1C
//   <ms> up <key>                    released
//   <ms> type <token>...             a printable ASCII character, return, esc, ctrl-c, space
// Times are non-decreasing milliseconds, fractions allowed; blank lines and lines starting
// with '#' are ignored. The first line that cannot be read gives the error.
InputScript ParseInputScript(std::string_view text, std::string_view file_name);

// A time in milliseconds as the script and the command line write it ("1500", "12.5"), in
// whole microseconds rounded up; false when the text is not such a time.
bool ParseMilliseconds(std::string_view text, int64_t& us);

}  // namespace gulborin
