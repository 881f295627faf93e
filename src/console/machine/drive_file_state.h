// SPDX-License-Identifier: GPL-2.0-or-later
// What one OpenFile of drive A: found there: enough to make another drive on which the same
// opens and reads give the same results (a recording keeps it for its replay).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gulborin {

enum class DiskState : uint8_t { None, WriteProtected, Writable };
// Missing: nothing in the file's place. Other: a directory, a link, a FIFO: never opened.
enum class FileKind : uint8_t { Missing, Other, ReadWrite, ReadOnly, WriteOnly };

// A file's first bytes are kept up to this many; the game reads ten.
inline constexpr size_t kDriveFileSeenBytes = 64;

struct DriveFileState {
  std::string_view name;  // "INV.SCO" or "INV.SPD"
  DiskState disk = DiskState::None;
  FileKind kind = FileKind::Missing;  // before the open (a missing file may then be created)
  std::string bytes;                  // of a readable file, its first bytes
};

}  // namespace gulborin
