// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/input/recorded_drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

#include "console/support/scratch_dirs.h"
#include "console/support/shown_text.h"

namespace gulborin {

namespace {

// Carries the state of drive A: to header lines and back, and builds a directory that shows the
// same state. RecordedDriveLines and ReadRecordedDriveLine use the same word tables, so what one
// writes the other can read. The reader takes one line at a time and adds it to a RecordedDrive;
// TemporaryRecordedDrive::Make then turns the whole into directories, files and permission bits,
// and its destructor removes them.
constexpr std::array<std::pair<DiskState, std::string_view>, 3> kDisks{{
    {DiskState::None, "none"},
    {DiskState::WriteProtected, "write-protected"},
    {DiskState::Writable, "writable"},
}};

constexpr std::array<std::pair<FileKind, std::string_view>, 5> kKinds{{
    {FileKind::Missing, "missing"},
    {FileKind::Other, "other"},
    {FileKind::ReadWrite, "read-write"},
    {FileKind::ReadOnly, "read-only"},
    {FileKind::WriteOnly, "write-only"},
}};

// Only the game's two files: a name is never a path.
constexpr std::array<std::string_view, 2> kNames = {"INV.SCO", "INV.SPD"};

// The writer adds a word of bytes for these kinds and the reader demands one, so both must ask
// here. A write-only file has none to record.
bool HasBytes(FileKind kind) { return kind == FileKind::ReadWrite || kind == FileKind::ReadOnly; }

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// Makes a new file and fails if the path exists. A short write goes on from where it stopped, an
// interrupted one is tried again, and a write of 0 bytes counts as failure, so the loop cannot
// spin. The mode is set by fchmod because the umask would trim one given to open. The descriptor
// is closed on failure too.
bool WriteWhole(const std::filesystem::path& path, const std::string& bytes, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = true;
  for (size_t put = 0; ok && put < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) put += static_cast<size_t>(n);
  }
  ok = ::fchmod(fd, mode) == 0 && ok;
  return ::close(fd) == 0 && ok;
}

}  // namespace

std::string RecordedDriveLines(const DriveFileState& seen, bool with_disk) {
  std::string lines;
  if (with_disk) {
    for (const auto& [disk, word] : kDisks)
      if (disk == seen.disk) lines += "# drive-a disk " + std::string(word) + "\n";
  }
  if (seen.disk == DiskState::None) return lines;
  for (const auto& [kind, word] : kKinds) {
    if (kind != seen.kind) continue;
    lines += "# drive-a file " + std::string(seen.name) + " " + std::string(word);
    if (HasBytes(kind)) {
      static constexpr char kHex[] = "0123456789abcdef";
      lines += ' ';
      // The dash keeps the word count at four for an empty file. With the bytes "12" the word is
      // "3132".
      if (seen.bytes.empty()) lines += '-';
      for (const char ch : seen.bytes) {
        // The cast comes first: where char is signed, a byte from 0x80 up would give a negative
        // index.
        lines += kHex[static_cast<uint8_t>(ch) >> 4];
        lines += kHex[static_cast<uint8_t>(ch) & 15];
      }
    }
    lines += '\n';
  }
  return lines;
}

bool ReadRecordedDriveLine(const std::vector<std::string_view>& words, RecordedDrive& drive,
                           std::string& why) {
  if (words.size() == 2 && words[0] == "disk") {
    for (const auto& [disk, word] : kDisks) {
      if (words[1] == word) {
        drive.disk = disk;
        return true;
      }
    }
    why = "unknown disk '" + Shown(words[1]) + "' (none, write-protected or writable)";
    return false;
  }
  // The size is tested first, so an empty line never reaches words[0]. A disk line with too few or
  // too many words ends here as well.
  if (words.size() < 3 || words[0] != "file") {
    why = "a drive-a line is 'disk STATE' or 'file NAME KIND [BYTES]'";
    return false;
  }
  // Filled in apart from the drive, which a refused line therefore leaves unchanged.
  RecordedFile file;
  for (const std::string_view name : kNames)
    if (words[1] == name) file.name = name;
  if (file.name.empty()) {
    why = "unknown file '" + Shown(words[1]) + "' (INV.SCO or INV.SPD)";
    return false;
  }
  bool known = false;
  for (const auto& [kind, word] : kKinds) {
    if (words[2] == word) {
      file.kind = kind;
      known = true;
    }
  }
  if (!known) {
    why = "unknown file kind '" + Shown(words[2]) +
          "' (missing, other, read-write, read-only or write-only)";
    return false;
  }
  // Must stand before words[3] is read: "read-only" needs exactly four words, "missing" exactly
  // three.
  if (words.size() != (HasBytes(file.kind) ? 4u : 3u)) {
    why = std::string(words[2]) + (HasBytes(file.kind) ? " takes the file's bytes in hex (or -)"
                                                       : " takes nothing after it");
    return false;
  }
  if (HasBytes(file.kind) && words[3] != "-") {
    const std::string_view hex = words[3];
    // An even length also keeps hex[i + 1] below within the text.
    if (hex.size() % 2 != 0 || hex.size() / 2 > kDriveFileSeenBytes) {
      why = "the bytes are an even number of hex digits, at most " +
            std::to_string(2 * kDriveFileSeenBytes);
      return false;
    }
    for (size_t i = 0; i < hex.size(); i += 2) {
      const int hi = HexDigit(hex[i]);
      const int lo = HexDigit(hex[i + 1]);
      if (hi < 0 || lo < 0) {
        why = "'" + Shown(hex) + "' is not hex";
        return false;
      }
      file.bytes += static_cast<char>(hi * 16 + lo);
    }
  }
  // A later line for the same file replaces the earlier one. Make relies on one entry a name,
  // since creating the same path twice fails.
  for (RecordedFile& known_file : drive.files) {
    if (known_file.name == file.name) {
      known_file = std::move(file);
      return true;
    }
  }
  drive.files.push_back(std::move(file));
  return true;
}

TemporaryRecordedDrive::~TemporaryRecordedDrive() {
  // Empty when Make was never called or could not create its directory: there is nothing to
  // remove.
  if (root_.empty()) return;
  ForgetScratchDir(root_);
  // A write-protected drive and read-only files must let go of their entries first.
  ::chmod(drive_.c_str(), 0700);
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

// Call it once for each object: root_ holds a single directory, the one the destructor removes.
bool TemporaryRecordedDrive::Make(const RecordedDrive& drive, std::string& why) {
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR that is not an absolute path is passed over for /tmp. mkdtemp writes the final name
  // over the X's, so the string must be writable and is the real path afterwards.
  std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/gulborin-A-XXXXXX";
  if (!::mkdtemp(pattern.data())) {
    why = ShownName(pattern) + ": " + std::strerror(errno);
    return false;
  }
  // Set before the steps that can still fail, so that the destructor clears away a half-made
  // drive.
  root_ = pattern;
  RemoveOnEndingSignal(root_);
  drive_ = root_ / "A";
  if (drive.disk == DiskState::None) return true;  // no directory: no disk
  auto failed = [&](const std::filesystem::path& path) {
    why = ShownName(path.string()) + ": " + std::strerror(errno);
    return false;
  };
  if (::mkdir(drive_.c_str(), 0755) != 0) return failed(drive_);
  for (const RecordedFile& file : drive.files) {
    const std::filesystem::path path = drive_ / file.name;
    switch (file.kind) {
      case FileKind::Missing:
        break;
      case FileKind::Other:
        // A directory under the file's name stands for something there that is no regular file.
        if (::mkdir(path.c_str(), 0755) != 0) return failed(path);
        break;
      case FileKind::ReadWrite:
      case FileKind::ReadOnly:
      case FileKind::WriteOnly:
        if (!WriteWhole(path, file.bytes,
                        file.kind == FileKind::ReadWrite  ? 0644
                        : file.kind == FileKind::ReadOnly ? 0444
                                                          : 0200)) {
          return failed(path);
        }
        break;
    }
  }
  // Comes last, because a directory without write permission would refuse the files made above.
  if (drive.disk == DiskState::WriteProtected && ::chmod(drive_.c_str(), 0555) != 0)
    return failed(drive_);
  return true;
}

}  // namespace gulborin
