// Drive A: as one host directory. The game knows two DOS paths; each maps to a file of the
// same name in the directory and to nothing else. A directory that does not exist is a
// drive without a disk, one without write permission a write-protected disk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "console/console.h"
#include "console/trace_line.h"

namespace gulborin {

namespace {

// The host file name of a DOS path on drive A:, compared without regard to case as DOS
// does; nothing for every other path.
std::optional<std::string_view> DriveAFileName(std::string_view dos_path) {
  static constexpr std::string_view kNames[] = {"INV.SCO", "INV.SPD"};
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
bool WritableForUs(const std::filesystem::path& path, const struct stat& st) {
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return false;
  if (::geteuid() == 0 && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return false;
  return true;
}

bool RefusedAccess(int error) { return error == EACCES || error == EPERM || error == EROFS; }

void CloseQuietly(int& fd, bool& readable, bool& writable) {
  if (fd >= 0) ::close(fd);
  fd = -1;
  readable = writable = false;
}

}  // namespace

bool Console::OpenFile(std::string_view dos_path) {
  // The game opens one file at a time; one left open is let go first.
  CloseQuietly(file_fd_, file_readable_, file_writable_);
  int fd = -1;
  bool readable = false;
  bool writable = false;
  const std::optional<std::string_view> name = DriveAFileName(dos_path);
  struct stat dir_st {};
  if (name && !config_.drive_a.empty() && ::stat(config_.drive_a.c_str(), &dir_st) == 0 &&
      S_ISDIR(dir_st.st_mode)) {
    const bool disk_writable = WritableForUs(config_.drive_a, dir_st);
    const std::filesystem::path path = config_.drive_a / *name;
    // O_NONBLOCK: a FIFO or a device in the file's place must fail, never hang the game.
    constexpr int kFlags = O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT && disk_writable) {
        // A missing file is created empty, as DOS creates it for the game.
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | kFlags, 0666);
        readable = writable = fd >= 0;
      }
    } else if (S_ISREG(st.st_mode)) {
      const bool file_writable = disk_writable && WritableForUs(path, st);
      bool refused = !file_writable;
      if (file_writable) {
        fd = ::open(path.c_str(), O_RDWR | kFlags);
        if (fd >= 0) readable = writable = true;
        refused = fd < 0 && RefusedAccess(errno);
        if (refused) {
          fd = ::open(path.c_str(), O_WRONLY | kFlags);
          if (fd >= 0) writable = true;
          refused = fd < 0 && RefusedAccess(errno);
        }
      }
      if (fd < 0 && refused) {
        fd = ::open(path.c_str(), O_RDONLY | kFlags);
        if (fd >= 0) readable = true;
      }
    }
    struct stat opened {};
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode))) {
      ::close(fd);
      fd = -1;
    }
    if (fd >= 0) {
      // Reads and writes of a regular file never block; plain blocking I/O from here on.
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
  }
  if (fd < 0) readable = writable = false;
  file_fd_ = fd;
  file_readable_ = readable;
  file_writable_ = writable;
  if (config_.trace) {
    TraceLineBuilder(now_us_, "OpenFile")
        .Text(dos_path)
        .Result(fd >= 0 ? "ok" : "failed")
        .To(*config_.trace);
  }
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
  if (config_.trace) {
    TraceLineBuilder line(now_us_, "ReadBytes");
    line.Int(static_cast<int64_t>(into.size()));
    if (ok) {
      line.TextResult(std::string_view(reinterpret_cast<const char*>(into.data()), into.size()));
    } else {
      line.Result("failed");
    }
    line.To(*config_.trace);
  }
  return ok;
}

bool Console::WriteBytes(std::span<const uint8_t> bytes) {
  bool ok = file_fd_ >= 0 && file_writable_;
  size_t put = 0;
  while (ok && put < bytes.size()) {
    const ssize_t n = ::write(file_fd_, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    if (n > 0) put += static_cast<size_t>(n);
  }
  if (config_.trace) {
    TraceLineBuilder(now_us_, "WriteBytes")
        .Text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))
        .Result(ok ? "ok" : "failed")
        .To(*config_.trace);
  }
  return ok;
}

void Console::CloseFile() {
  if (config_.trace) TraceLineBuilder(now_us_, "CloseFile").To(*config_.trace);
  CloseQuietly(file_fd_, file_readable_, file_writable_);
}

}  // namespace gulborin
