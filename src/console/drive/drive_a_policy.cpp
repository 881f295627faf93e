// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/drive/drive_a_policy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "console/support/scratch_dirs.h"
#include "console/support/shown_text.h"
#include "console/support/xdg_dirs.h"

namespace gulborin {

namespace {

bool Absolute(const char* path) { return path && path[0] == '/'; }

// The saved field of `from`, at most kSavedFieldBytes; false when there is no regular file
// to read (a missing one, a FIFO or a device gives the game its defaults all the same).
bool ReadField(const std::filesystem::path& from, std::string& field, mode_t& mode) {
  // O_NONBLOCK: a FIFO in the file's place must not hang the start.
  const int fd = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  char buffer[kSavedFieldBytes];
  size_t got = 0;
  while (ok && got < sizeof buffer) {
    const ssize_t n = ::read(fd, buffer + got, sizeof buffer - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (ok) field.assign(buffer, got);
  mode = st.st_mode & 07777;
  return ok;
}

// The copy keeps the file's mode: a read-only saved file refuses the replay's writes too.
bool WriteNew(const std::filesystem::path& to, const std::string& field, mode_t mode,
              std::string& why) {
  const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = fd >= 0;
  size_t put = 0;
  while (ok && put < field.size()) {
    const ssize_t n = ::write(fd, field.data() + put, field.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    if (n > 0) put += static_cast<size_t>(n);
  }
  if (ok && ::fchmod(fd, mode) != 0) ok = false;
  if (!ok) {
    why = to.string() + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  if (::close(fd) != 0) {
    why = to.string() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

std::filesystem::path DefaultDriveA() {
  const std::filesystem::path data = DataHome();
  return data.empty() ? data : data / "gulborin" / "A";
}

bool MakePrivateDirectories(const std::filesystem::path& dir, std::string& why) {
  std::filesystem::path built;
  for (const auto& part : dir) {
    built /= part;
    if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) {
      why = ShownName(built.string()) + ": " + std::strerror(errno);
      return false;
    }
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = ShownName(dir.string()) + ": not a directory";
    return false;
  }
  return true;
}

TemporaryDrive::~TemporaryDrive() {
  if (dir_.empty()) return;
  ForgetScratchDir(dir_);
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

bool TemporaryDrive::Make(const std::filesystem::path& from, std::string& why) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(Absolute(tmp) ? tmp : "/tmp") + "/gulborin-A-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    why = pattern + ": " + std::strerror(errno);
    return false;
  }
  dir_ = pattern;
  RemoveOnEndingSignal(dir_);
  for (const char* name : {"INV.SCO", "INV.SPD"}) {
    // The source is read as the drive reads it; only the field is copied, however large
    // the file, so a huge or sparse saved file costs nothing here.
    std::string field;
    mode_t mode = 0600;
    if (from.empty() || !ReadField(from / name, field, mode)) continue;
    if (!WriteNew(dir_ / name, field, mode, why)) return false;
  }
  return true;
}

}  // namespace gulborin
