// SPDX-License-Identifier: GPL-2.0-or-later
// Drive A: as one host directory. The game knows two DOS paths; each maps to a file of the
// same name in the directory and to nothing else. A directory that does not exist is a
// drive without a disk, one without write permission a write-protected disk.
//
// A save never writes into the stored file: the new contents go to a temporary file in the
// drive that then replaces it, so that a crash leaves the old file or the new one whole
// (only a file too large to copy, or one that cannot be read, is written in place).
// Saves hold a lock on the directory (which a replacement leaves in place), and a stored
// high score is never replaced by a lower one, so that two copies of the game on one drive
// cannot lose each other's score, however long one of them takes over its save.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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
constexpr size_t kFieldBytes = 10;  // all the game reads of a file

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
// Reads, by contrast, pass for root as the kernel lets them, but on a replay's drive
// (ConsoleConfig::reads_by_mode_bits), which must show root what the recorded player could read.
bool RootMayRead(const struct stat& st) {
  return ::geteuid() != 0 || (st.st_mode & (S_IRUSR | S_IRGRP | S_IROTH)) != 0;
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

// How long a save waits for another copy's save to end. Only a living copy holds the lock
// (it goes with a copy that dies), and a slow disk may keep it in its fsync for seconds; one
// held for longer is stuck (a stopped copy), and the save fails rather than go on past it.
constexpr auto kLockWait = std::chrono::seconds(10);

// Takes the drive's save lock; false when another copy holds it past kLockWait. A file
// system without locks has nothing to wait for.
bool LockDrive(int dir_fd) {
  const auto deadline = std::chrono::steady_clock::now() + kLockWait;
  while (::flock(dir_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A file larger than this (the game's own are ten bytes) is not copied whole on a save: its
// field is written in place, so that a huge or sparse file costs no more than a small one.
constexpr size_t kCopyLimit = size_t{1} << 20;

// Up to `limit` + 1 bytes from the start of `fd`: one more than the limit tells a longer file.
bool ReadHead(int fd, size_t limit, std::string& bytes) {
  bytes.clear();
  char buffer[4096];
  while (bytes.size() <= limit) {
    const size_t want = std::min(sizeof buffer, limit + 1 - bytes.size());
    const ssize_t n = ::pread(fd, buffer, want, static_cast<off_t>(bytes.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return true;
}

// True when the file at `path` now holds a higher score than `next`.
bool StoredScoreIsHigher(const std::filesystem::path& path, std::string_view next) {
  struct stat st {};
  const int fd = OpenRegular(path.c_str(), O_RDONLY, st);
  if (fd < 0) return false;
  std::string stored;
  const bool read = ReadHead(fd, kFieldBytes, stored);
  ::close(fd);
  return read && KeepsHigherScore(stored, next);
}

// The temporary file a save writes, in the drive beside the file, locked while it is written
// so that a copy cleaning the drive can tell it from one a killed save left.
int CreateTemporary(const std::filesystem::path& drive, std::string_view name,
                    std::string& temporary) {
  temporary = (drive / ("." + std::string(name) + ".XXXXXX")).string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  // Never contended, the file being new; a file system without locks goes without.
  if (fd >= 0) ::flock(fd, LOCK_EX | LOCK_NB);
  return fd;
}

bool IsTemporaryName(std::string_view entry) {
  for (const std::string_view name : {kScoreName, std::string_view("INV.SPD")}) {
    const size_t stem = name.size() + 2;
    if (entry.size() != stem + 6 || entry[0] != '.' || entry.substr(1, name.size()) != name ||
        entry[stem - 1] != '.') {
      continue;
    }
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(stem), entry.end(),
                       [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) != 0; });
  }
  return false;
}

// Removes the temporaries of saves cut short (a copy killed in its save). A save in progress
// holds the drive's lock and its temporary's, so the cleaning is done under the drive's lock
// (or left for another time while a save runs) and spares a temporary someone has locked.
// A drive that cannot be listed keeps what it holds.
void RemoveStaleTemporaries(const std::filesystem::path& drive) {
  DIR* dir = ::opendir(drive.c_str());
  if (!dir) return;
  const int dir_fd = ::dirfd(dir);
  bool locked = false;
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryName(entry->d_name)) continue;
    if (!locked && ::flock(dir_fd, LOCK_EX | LOCK_NB) != 0) break;
    locked = true;
    int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | kOpenFlags);
    if (fd < 0) fd = ::openat(dir_fd, entry->d_name, O_WRONLY | kOpenFlags);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlinkat(dir_fd, entry->d_name, 0);
    }
    if (fd >= 0) ::close(fd);
  }
  if (locked) ::flock(dir_fd, LOCK_UN);
  ::closedir(dir);
}

// Ends a save in the file `into` (the file at the drive's path, or the game's own): `fd` then
// stands for it, positioned after the bytes written.
bool TakeOver(int& fd, int into, off_t end) {
  ::lseek(into, end, SEEK_SET);
  if (into != fd) ::close(fd);
  fd = into;
  return true;
}

// The field of a file too large to copy, written in place and synced.
bool WriteInPlace(const std::filesystem::path& path, int& fd, off_t position,
                  std::span<const uint8_t> bytes) {
  struct stat st {};
  const int stored_fd = OpenRegular(path.c_str(), O_RDWR, st);
  if (stored_fd < 0) return false;
  bool ok = RootMayWrite(st);
  for (size_t put = 0; ok && put < bytes.size();) {
    const ssize_t n = ::pwrite(stored_fd, bytes.data() + put, bytes.size() - put,
                               position + static_cast<off_t>(put));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) put += static_cast<size_t>(n);
  }
  ok = ok && ::fsync(stored_fd) == 0;
  if (!ok) {
    ::close(stored_fd);
    return false;
  }
  return TakeOver(fd, stored_fd, position + static_cast<off_t>(bytes.size()));
}

// Writes `next` as drive/name through a temporary file with the stored file's mode (and
// owner, for root) that replaces it. A save of the score reads what is stored once more just
// before the rename: a copy that takes no lock (an older one, or any on a drive that cannot
// be locked) may have stored a higher score meanwhile.
bool Replace(const std::filesystem::path& drive, std::string_view name, int dir_fd,
             const struct stat& st, std::string_view next, int& fd, off_t end) {
  std::string temporary;
  const int temp_fd = CreateTemporary(drive, name, temporary);
  if (temp_fd < 0) return false;
  const std::filesystem::path path = drive / name;
  bool ok =
      WriteAll(temp_fd, std::span(reinterpret_cast<const uint8_t*>(next.data()), next.size()));
  if (ok && ::geteuid() == 0) ok = ::fchown(temp_fd, st.st_uid, st.st_gid) == 0;
  ok = ok && ::fchmod(temp_fd, st.st_mode & 07777) == 0;
  ok = ok && ::fsync(temp_fd) == 0;
  const bool kept = ok && name == kScoreName && StoredScoreIsHigher(path, next);
  ok = ok && (kept || ::rename(temporary.c_str(), path.c_str()) == 0);
  if (!ok || kept) {
    ::unlink(temporary.c_str());
    ::close(temp_fd);
    return ok && ::lseek(fd, end, SEEK_SET) >= 0;
  }
  ::flock(temp_fd, LOCK_UN);
  // The replacement is on the disk only once the directory is.
  if (dir_fd >= 0) ::fsync(dir_fd);
  return TakeOver(fd, temp_fd, end);
}

// Writes `bytes` at `fd`'s position as a save of drive/name: the file's contents with the
// bytes laid over them replace the file (or, past kCopyLimit, the bytes are written in
// place). `fd` then stands for the stored file, positioned after the bytes.
bool SaveByReplacing(const std::filesystem::path& drive, std::string_view name, int& fd,
                     std::span<const uint8_t> bytes) {
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  if (position < 0) return false;
  // A drive that may be written but not read cannot be opened to lock or sync: its saves
  // go on without, guarded by the second reading before the rename.
  const int dir_fd = ::open(drive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0 && errno != EACCES) return false;
  const auto done = [dir_fd](bool ok) {
    if (dir_fd >= 0) ::close(dir_fd);
    return ok;
  };
  if (dir_fd >= 0 && !LockDrive(dir_fd)) return done(false);
  const std::filesystem::path path = drive / name;

  // What is stored now: another copy of the game may have replaced the file since it opened.
  struct stat st {};
  const int stored_fd = OpenRegular(path.c_str(), O_RDONLY, st);
  if (stored_fd < 0 && ::fstat(fd, &st) != 0) return done(false);
  std::string contents;
  const bool read = ReadHead(stored_fd >= 0 ? stored_fd : fd, kCopyLimit, contents);
  if (stored_fd >= 0) ::close(stored_fd);
  if (!read) return done(false);

  std::string next = contents;
  const size_t at = static_cast<size_t>(position);
  if (next.size() < at + bytes.size()) next.resize(at + bytes.size(), '\0');
  std::copy(bytes.begin(), bytes.end(), next.begin() + static_cast<std::ptrdiff_t>(at));
  const off_t end = position + static_cast<off_t>(bytes.size());
  if (name == kScoreName && KeepsHigherScore(contents, next)) {
    // The game's save went through as far as it knows; the higher score stays.
    return done(::lseek(fd, end, SEEK_SET) >= 0);
  }
  if (contents.size() > kCopyLimit) return done(WriteInPlace(path, fd, position, bytes));
  return done(Replace(drive, name, dir_fd, st, next, fd, end));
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
    if (disk_writable) RemoveStaleTemporaries(config_.drive_a);
    const std::filesystem::path path = config_.drive_a / *name;
    struct stat st {};
    // Each mode in turn: a file the game may not write can still be loaded.
    for (const int mode : {O_RDWR, O_WRONLY, O_RDONLY}) {
      fd = OpenRegular(path.c_str(), mode, st);
      if (fd >= 0) {
        readable = mode != O_WRONLY && (!config_.reads_by_mode_bits || RootMayRead(st));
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
    if (readable && config_.drive_files && seen.kind != FileKind::Missing) {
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
  if (name && config_.drive_files) config_.drive_files->Seen(seen);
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
