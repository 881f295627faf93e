// SPDX-License-Identifier: GPL-2.0-or-later
#include "entry/command_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <system_error>

#include "console/support/shown_text.h"
#include "entry/options.h"

namespace gulborin {

namespace {

struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const FileId&) const = default;
};

// The regular file a name stands for, following links as opening it would; none when there
// is no such file yet (an output that does not exist cannot be an input) or it is no regular
// file (writing a terminal or a pipe empties nothing).
std::optional<FileId> IdOf(const NamedFile& named) {
  struct stat st {};
  const int result = named.dash_is_stdout && named.path == "-" ? ::fstat(STDOUT_FILENO, &st)
                                                               : ::stat(named.path.c_str(), &st);
  if (result != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileId{st.st_dev, st.st_ino};
}

// Two outputs that would land in one file: the same file where it is there already, else the
// same place (an output not yet written has no inode to compare).
bool SameOutput(const NamedFile& a, const NamedFile& b) {
  const auto to_stdout = [](const NamedFile& f) { return f.dash_is_stdout && f.path == "-"; };
  if (to_stdout(a) || to_stdout(b)) return false;
  const std::optional<FileId> ia = IdOf(a);
  const std::optional<FileId> ib = IdOf(b);
  if (ia || ib) return ia == ib;
  namespace fs = std::filesystem;
  std::error_code ea, eb;
  const fs::path pa = fs::weakly_canonical(fs::absolute(a.path), ea);
  const fs::path pb = fs::weakly_canonical(fs::absolute(b.path), eb);
  return !ea && !eb && pa == pb;
}

std::string Reason(int error) { return std::strerror(error); }

}  // namespace

void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the one just found closed.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

void RefuseOutputsOverInputs(const std::vector<NamedFile>& inputs,
                             const std::vector<NamedFile>& outputs) {
  for (size_t i = 0; i < outputs.size(); ++i) {
    const NamedFile& output = outputs[i];
    const std::optional<FileId> out = IdOf(output);
    for (const NamedFile& input : inputs) {
      if (!out || IdOf(input) != out) continue;
      throw UsageError{output.option + " " + ShownName(output.path) + " is the file " +
                       input.option + " reads (" + ShownName(input.path) +
                       "); writing it would destroy it"};
    }
    // Two outputs in one file would write over each other; standard output is shared on
    // purpose.
    for (size_t j = 0; j < i; ++j) {
      if (!SameOutput(outputs[j], output)) continue;
      throw UsageError{outputs[j].option + " " + ShownName(outputs[j].path) + " and " +
                       output.option + " " + ShownName(output.path) +
                       " name one file; give each its own"};
    }
  }
}

std::string ReadInputFile(const std::string& path) {
  auto refuse = [&](const std::string& why) {
    return UsageError{"cannot read " + ShownName(path) + ": " + why};
  };
  // Looked at before it is opened: opening a device may have effects of its own.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw refuse(Reason(errno));
  if (S_ISDIR(st.st_mode)) throw refuse("a directory, not a file");
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    throw refuse("not a regular file or a pipe");
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) throw refuse(Reason(errno));
  std::string text;
  std::optional<UsageError> failed;
  if (::fstat(fd, &st) != 0 || (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))) {
    failed = refuse("not a regular file or a pipe");
  }
  const std::string too_large =
      "larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB, too large for an input script";
  if (!failed && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMaxInputBytes) {
    failed = refuse(too_large);
  }
  char buffer[65536];
  while (!failed) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = refuse(Reason(errno));
    if (n <= 0) break;
    if (text.size() + static_cast<size_t>(n) > kMaxInputBytes) {
      failed = refuse(too_large);
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  if (failed) throw *failed;
  return text;
}

InputScript ReadScript(const std::string& path) {
  InputScript script = ParseInputScript(ReadInputFile(path), path);
  if (!script.ok()) throw UsageError{script.error};
  if (!script.note.empty()) std::cerr << "gulborin: " << script.note << "\n";
  return script;
}

bool OutputFile::Open(const std::string& path) {
  if (path == "-") {
    stream = &std::cout;
    return true;
  }
  file.open(path, std::ios::binary | std::ios::trunc);
  stream = file ? &file : nullptr;
  return stream != nullptr;
}

}  // namespace gulborin
