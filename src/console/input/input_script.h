// SPDX-License-Identifier: GPL-2.0-or-later
// The headless host's input script: one key event a line, on the virtual clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/machine/console.h"
#include "console/input/input_event.h"
#include "console/input/recorded_drive.h"

namespace gulborin {

struct InputScript {
  std::vector<InputEvent> events;  // in time order; a line's events in the order it names them
  std::string error;               // "FILE:LINE: what", empty when the script was read
  std::string note;                // "FILE:LINE: what" of a recording's torn last line, left out
  std::optional<RecordedDrive> drive;  // what a recording's start-up found on drive A:
  bool ok() const { return error.empty(); }
};

// Reads a script:
//   <ms> down left|right|z|x|space   held from then on; z, x and space also type their
//                                    character, left and right type 0x1D and 0x1C
//   <ms> hold <key>                  held from then on, nothing typed
//   <ms> up <key>                    released
//   <ms> type <token>...             a printable ASCII character, return, esc, ctrl-c, space,
//                                    cursor-left|right|up|down, or any byte as 0xNN
//   <ms> end                         the program is asked to end (as by closing the window)
// Times are non-decreasing milliseconds as ParseMilliseconds reads them; blank lines and lines starting
// with '#' are ignored. The first line that cannot be read gives the error. In a recording
// (its first line "# gulborin <version> recording...") a last line without its newline was
// torn (a kill, a full disk): it is left out with a note, even when it reads. A recording's
// "# drive-a ..." lines (recorded_drive.h) are read into `drive`.
InputScript ParseInputScript(std::string_view text, std::string_view file_name);

// The token that types ch, as the script reads it back.
std::string TypeTokenText(uint8_t ch);
// A held key's name in the script: left, right, z, x or space.
std::string_view HeldKeyText(HeldKey key);

}  // namespace gulborin
