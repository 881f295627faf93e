// SPDX-License-Identifier: GPL-2.0-or-later
// --record: the keyboard's changes as they took effect, written as an input script while the
// game runs. Each line goes out in one write(2), so that the file is whole after any end of
// the program, and after a kill up to its last complete line.
#pragma once

#include <string>
#include <string_view>

#include "console/input/input_event.h"
#include "console/machine/console.h"
#include "console/machine/drive_file_state.h"

namespace gulborin {

// The script line of a change: "<ms> hold|up <key>", "<ms> type <token>", "<ms> end";
// milliseconds with the microseconds as up to three decimals (12345 us: "12.345").
std::string InputEventLine(const InputEvent& event);

// "# gulborin <version> recording" and a second comment line with the console and the start.
std::string RecordingHeader(std::string_view version, std::string_view front_end);

class InputRecorder final : public DriveFileWatcher {
 public:
  InputRecorder() = default;
  ~InputRecorder();
  InputRecorder(const InputRecorder&) = delete;
  InputRecorder& operator=(const InputRecorder&) = delete;

  // Creates (or empties) the file and writes the header; false with errno's reason in why.
  bool Open(const std::string& path, std::string_view header, std::string& why);
  void Record(const InputEvent& event);
  // What an open of drive A: found, as header lines: only the first open of each file, and
  // only before any change was recorded, which is what the game's start-up loads saw.
  void DriveFile(const DriveFileState& seen);
  void Seen(const DriveFileState& seen) override { DriveFile(seen); }
  // A write failed (the disk is full, the file went away); told once by the entry.
  bool Failed() const { return failed_; }

 private:
  void WriteLine(std::string_view line);

  int fd_ = -1;
  bool failed_ = false;
  bool recorded_change_ = false;
  bool disk_written_ = false;
  std::string files_written_;  // the names, one a line
};

}  // namespace gulborin
