// SPDX-License-Identifier: GPL-2.0-or-later
// What a recorded game's start-up found on drive A:, kept in the recording's header, and a
// temporary drive made from it, on which a replay's opens and reads give the same results.
//
//   # drive-a disk none|write-protected|writable
//   # drive-a file INV.SCO|INV.SPD missing|other|write-only
//   # drive-a file INV.SCO|INV.SPD read-write|read-only HEX   (the first bytes; "-": none)
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/machine/drive_file_state.h"

namespace gulborin {

struct RecordedFile {
  std::string name;  // INV.SCO or INV.SPD
  FileKind kind = FileKind::Missing;
  std::string bytes;
};

struct RecordedDrive {
  DiskState disk = DiskState::None;
  std::vector<RecordedFile> files;  // one each at most; a file not named is missing
};

// The header lines for what an open found: the disk's line first when `with_disk`.
std::string RecordedDriveLines(const DriveFileState& seen, bool with_disk);

// Reads the words after "#" "drive-a" of one header line into `drive`; false with what is
// wrong in `why`.
bool ReadRecordedDriveLine(const std::vector<std::string_view>& words, RecordedDrive& drive,
                           std::string& why);

// A temporary directory standing for the recorded drive, removed with everything in it.
class TemporaryRecordedDrive {
 public:
  TemporaryRecordedDrive() = default;
  ~TemporaryRecordedDrive();
  TemporaryRecordedDrive(const TemporaryRecordedDrive&) = delete;
  TemporaryRecordedDrive& operator=(const TemporaryRecordedDrive&) = delete;

  // Makes it under $TMPDIR (else /tmp); false with the reason.
  bool Make(const RecordedDrive& drive, std::string& why);
  // The directory that stands for drive A: (not there when the recorded drive had no disk).
  const std::filesystem::path& Path() const { return drive_; }

 private:
  std::filesystem::path root_;
  std::filesystem::path drive_;
};

}  // namespace gulborin
