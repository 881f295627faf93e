// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/input/input_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "console/input/input_script.h"
#include "console/input/recorded_drive.h"
#include "console/support/time_text.h"

namespace gulborin {

// Turns keyboard changes into input script lines and writes them to a file descriptor as they
// happen. Open comes first, since WriteLine drops its text while there is no descriptor and after
// a write has failed. Drive lines are accepted only until the first Record call, which keeps them
// ahead of the events.
std::string InputEventLine(const InputEvent& event) {
  std::string line = MillisecondsText(event.at_us);
  switch (event.action) {
    case InputAction::Press:
      // Written as "hold" because "down" would also type a character when read back, and typed
      // characters are recorded as events of their own.
      line += " hold ";
      line += HeldKeyText(event.key);
      break;
    case InputAction::Release:
      line += " up ";
      line += HeldKeyText(event.key);
      break;
    case InputAction::Type:
      line += " type " + TypeTokenText(event.ch);
      break;
    case InputAction::End:
      line += " end";
      break;
  }
  return line + "\n";
}

std::string RecordingHeader(std::string_view version, std::string_view front_end) {
  std::string header = "# gulborin " + std::string(version) + " recording\n";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // This text stays in the header when the local time cannot be worked out.
  char date[64] = "an unknown date";
  if (localtime_r(&now, &local)) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S %z", &local);
  header += "# " + std::string(front_end) + " console, started " + date + "\n";
  return header;
}

InputRecorder::~InputRecorder() {
  if (fd_ >= 0) ::close(fd_);
}

bool InputRecorder::Open(const std::string& path, std::string_view header, std::string& why) {
  // Without O_NONBLOCK a FIFO nobody reads would hold the game before it starts, unseen.
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd_ < 0) {
    // Saved first because the stat call below can overwrite errno.
    const int error = errno;
    struct stat st {};
    why = error == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)
              ? "a FIFO with no reader (start its reader first)"
              : std::strerror(error);
    return false;
  }
  // A reader that falls behind then holds the game, as any slow output does: no line is lost.
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    why = std::strerror(errno);
    return false;
  }
  WriteLine(header);
  if (failed_) {
    why = std::strerror(errno);
    return false;
  }
  return true;
}

void InputRecorder::Record(const InputEvent& event) {
  recorded_change_ = true;
  WriteLine(InputEventLine(event));
}

void InputRecorder::DriveFile(const DriveFileState& seen) {
  const std::string name_line = std::string(seen.name) + "\n";
  if (recorded_change_ || files_written_.find(name_line) != std::string::npos) return;
  files_written_ += name_line;
  // The second argument is true only for the first file written, before disk_written_ is set.
  WriteLine(RecordedDriveLines(seen, !disk_written_));
  disk_written_ = true;
}

void InputRecorder::WriteLine(std::string_view line) {
  if (fd_ < 0 || failed_) return;
  // One write may take only part of the line: if 4 of 10 bytes go out, the loop continues with the
  // other 6.
  while (!line.empty()) {
    const ssize_t n = ::write(fd_, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The flag stays set, so no later line is appended after one that was cut short.
      failed_ = true;
      return;
    }
    line.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace gulborin
