// Drive A: as one host directory. The game knows two DOS paths; each maps to a file of the
// same name in the directory and to nothing else. A directory that does not exist is a
// drive without a disk, one without write permission a write-protected disk.
//
// A save never writes into the stored file: the new contents go to a temporary file in the
// drive that then replaces it, so that a crash leaves the old file or the new one whole.
// Saves hold a lock on the directory (which a replacement leaves in place), and a stored
// high score is never replaced by a lower one, so that two copies of the game on one drive
// cannot lose each other's score.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "console/machine/console.h"
#include "console/machine/trace_line.h"

namespace gulborin {

namespace {

constexpr std::string_view kScoreName = "INV.SCO";

// The host file name of a DOS path on drive A:, compared without regard to case as DOS
// does; nothing for every other path.
std::optional<std::string_view> DriveAFileName(std::string_view dos_path) {
  static constexpr std::string_view kNames[] = {kScoreName, "INV.SPD"};
  for (const std::string_view name : kNames) {
    const std::string_view prefix = "A:\\";
    if (dos_path.size() != prefix.size() + name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < dos_path.size() && same; ++i) {
      const char want = i < prefix.size() ? prefix[i] : name[i - prefix.size()];
      char got = dos_path[i];
      if (got >= 'a' && got <= 'z') got = static_cast<char>(got - 'a' + 'A');
      same = got == want;
    }
    if (same) return name;
  }
  return std::nullopt;
}

// Root passes every permission check of the kernel, yet a read-only file or a
// write-protected disk must refuse the game's writes for root too; so for root a file or
// directory counts as writable only when some write bit of its mode is set.
bool RootMayWrite(const struct stat& st) {
  return ::geteuid() != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

bool RefusedAccess(int error) { return error == EACCES || error == EPERM || error == EROFS; }

void CloseQuietly(int& fd, bool& readable, bool& writable) {
  if (fd >= 0) ::close(fd);
  fd = -1;
  readable = writable = false;
}

// O_NOFOLLOW: a link in the file's place is not the file, whatever it points to.
// O_NONBLOCK: a FIFO or a device there must fail, never hang the game.
constexpr int kOpenFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;

// Opens `path` if it is a regular file, no link followed; -1 for anything else.
int OpenRegular(const char* path, int mode, struct stat& st) {
  const int fd = ::open(path, mode | kOpenFlags);
  if (fd < 0) return -1;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  // Reads and writes of a regular file never block; plain blocking I/O from here on.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool WriteAll(int fd, std::span<const uint8_t> bytes) {
  size_t put = 0;
  while (put < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    put += static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, std::string& bytes) {
  bytes.clear();
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    bytes.append(buffer, static_cast<size_t>(n));
    at += n;
  }
}

// A stored score as the game reads its field back (its first 10 bytes); nothing where the
// game would not take the value (beyond 32 bits).
std::optional<int32_t> StoredScore(std::string_view bytes) {
  const std::string_view field = bytes.substr(0, 10);
  return RoundToInt32(
      ReadNumber(std::span(reinterpret_cast<const uint8_t*>(field.data()), field.size())));
}

// True when `stored` holds a high score above the one `next` would store in its place.
bool KeepsHigherScore(std::string_view stored, std::string_view next) {
  const std::optional<int32_t> old_score = StoredScore(stored);
  const std::optional<int32_t> new_score = StoredScore(next);
  return old_score && new_score && *old_score > *new_score;
}

// Takes the drive's save lock. Another copy of the game holds it only for the moment of its
// save; one held for longer is stuck, and the save goes on without it.
void LockDrive(int dir_fd) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    if (::flock(dir_fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Writes `bytes` at `fd`'s position as a save of drive/name: the file's contents with the
// bytes laid over them go to a temporary file with the file's mode (and owner, for root),
// which replaces the file. `fd` then stands for the new file, positioned after the bytes.
bool SaveByReplacing(const std::filesystem::path& drive, std::string_view name, int& fd,
                     std::span<const uint8_t> bytes) {
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) return false;
  const int dir_fd = ::open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return false;
  LockDrive(dir_fd);
  const std::filesystem::path path = drive / name;

  // What is stored now: another copy of the game may have replaced the file since it opened.
  struct stat st {};
  int stored_fd = OpenRegular(path.c_str(), O_RDONLY, st);
  if (stored_fd < 0 && ::fstat(fd, &st) != 0) {
    ::close(dir_fd);
    return false;
  }
  std::string contents;
  const bool read = ReadAll(stored_fd >= 0 ? stored_fd : fd, contents);
  if (stored_fd >= 0) ::close(stored_fd);
  if (!read) {
    ::close(dir_fd);
    return false;
  }

  std::string next = contents;
  const size_t at = static_cast<size_t>(position);
  if (next.size() < at + bytes.size()) next.resize(at + bytes.size(), '\0');
  std::copy(bytes.begin(), bytes.end(), next.begin() + static_cast<std::ptrdiff_t>(at));
  if (name == kScoreName && KeepsHigherScore(contents, next)) {
    // The game's save went through as far as it knows; the higher score stays.
    ::close(dir_fd);
    return ::lseek(fd, position + static_cast<off_t>(bytes.size()), SEEK_SET) >= 0;
  }

  std::string temporary = (drive / ("." + std::string(name) + ".XXXXXX")).string();
  const int temp_fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (temp_fd < 0) {
    ::close(dir_fd);
    return false;
  }
  bool ok =
      WriteAll(temp_fd, std::span(reinterpret_cast<const uint8_t*>(next.data()), next.size()));
  if (ok && ::geteuid() == 0) ok = ::fchown(temp_fd, st.st_uid, st.st_gid) == 0;
  ok = ok && ::fchmod(temp_fd, st.st_mode & 07777) == 0;
  ok = ok && ::fsync(temp_fd) == 0;
  ok = ok && ::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary.c_str());
    ::close(temp_fd);
    ::close(dir_fd);
    return false;
  }
  // The replacement is on the disk only once the directory is.
  ::fsync(dir_fd);
  ::close(dir_fd);
  ::lseek(temp_fd, position + static_cast<off_t>(bytes.size()), SEEK_SET);
  ::close(fd);
  fd = temp_fd;
  return true;
}

}  // namespace

bool Console::OpenFile(std::string_view dos_path) {
  // The game opens one file at a time; one left open is let go first.
  CloseQuietly(file_fd_, file_readable_, file_writable_);
  int fd = -1;
  bool readable = false;
  bool writable = false;
  DriveFileState seen;
  const std::optional<std::string_view> name = DriveAFileName(dos_path);
  if (name) seen.name = *name;
  struct stat dir_st {};
  if (name && !config_.drive_a.empty() && ::stat(config_.drive_a.c_str(), &dir_st) == 0 &&
      S_ISDIR(dir_st.st_mode)) {
    const bool disk_writable =
        ::faccessat(AT_FDCWD, config_.drive_a.c_str(), W_OK, AT_EACCESS) == 0 &&
        RootMayWrite(dir_st);
    seen.disk = disk_writable ? DiskState::Writable : DiskState::WriteProtected;
    const std::filesystem::path path = config_.drive_a / *name;
    struct stat st {};
    // Each mode in turn: a file the game may not write can still be loaded.
    for (const int mode : {O_RDWR, O_WRONLY, O_RDONLY}) {
      fd = OpenRegular(path.c_str(), mode, st);
      if (fd >= 0) {
        readable = mode != O_WRONLY;
        writable = mode != O_RDONLY && disk_writable && RootMayWrite(st);
        seen.kind = !readable  ? FileKind::WriteOnly
                    : writable ? FileKind::ReadWrite
                               : FileKind::ReadOnly;
        break;
      }
      if (errno == ENOENT) {
        // A missing file is created empty, as DOS creates it for the game.
        if (disk_writable) fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kOpenFlags, 0666);
        readable = writable = fd >= 0;
        break;
      }
      if (!RefusedAccess(errno)) {
        seen.kind = FileKind::Other;
        break;
      }
    }
    if (readable && config_.on_drive_file && seen.kind != FileKind::Missing) {
      std::string first(kDriveFileSeenBytes, '\0');
      const ssize_t n = ::pread(fd, first.data(), first.size(), 0);
      first.resize(n > 0 ? static_cast<size_t>(n) : 0);
      seen.bytes = std::move(first);
    }
  }
  if (fd < 0) readable = writable = false;
  file_fd_ = fd;
  file_readable_ = readable;
  file_writable_ = writable;
  file_name_ = fd >= 0 ? *name : std::string_view{};
  if (name && config_.on_drive_file) config_.on_drive_file(seen);
  TraceOperation(config_.trace, now_us_, "OpenFile", [&](TraceLineBuilder& line) {
    line.Text(dos_path).Result(fd >= 0 ? "ok" : "failed");
  });
  return fd >= 0;
}

bool Console::ReadBytes(std::span<uint8_t> into) {
  bool ok = file_fd_ >= 0 && file_readable_;
  size_t got = 0;
  while (ok && got < into.size()) {
    const ssize_t n = ::read(file_fd_, into.data() + got, into.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // A read ends quietly at the end of the file: the rest of the field is zero bytes.
  if (ok) std::fill(into.begin() + static_cast<std::ptrdiff_t>(got), into.end(), uint8_t{0});
  TraceOperation(config_.trace, now_us_, "ReadBytes", [&](TraceLineBuilder& line) {
    line.Int(static_cast<int64_t>(into.size()));
    if (ok) {
      line.TextResult(std::string_view(reinterpret_cast<const char*>(into.data()), into.size()));
    } else {
      line.Result("failed");
    }
  });
  return ok;
}

bool Console::WriteBytes(std::span<const uint8_t> bytes) {
  bool ok = file_fd_ >= 0 && file_writable_;
  if (ok) {
    // A file the game may write but not read cannot be copied: it is written in place.
    ok = file_readable_ ? SaveByReplacing(config_.drive_a, file_name_, file_fd_, bytes)
                        : WriteAll(file_fd_, bytes);
  }
  TraceOperation(config_.trace, now_us_, "WriteBytes", [&](TraceLineBuilder& line) {
    line.Text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
        .Result(ok ? "ok" : "failed");
  });
  return ok;
}

void Console::CloseFile() {
  TraceOperation(config_.trace, now_us_, "CloseFile", [](TraceLineBuilder&) {});
  CloseQuietly(file_fd_, file_readable_, file_writable_);
  file_name_ = {};
}

}  // namespace gulborin
