// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/drive/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace gulborin {

// Builds the new content in a temporary file in the target's own directory, so the closing rename
// stays within one directory and swaps old for new in a single step. Names combine process id and
// a shared counter; only a name already taken leads to another attempt, up to 100.
bool ReplaceFile(const std::filesystem::path& path, std::string_view bytes) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path dir = path.parent_path();
  std::filesystem::path temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = dir / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "." +
                       std::to_string(counter++) + ".tmp");
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  size_t put = 0;
  bool ok = true;
  while (ok && put < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes sets no errno, so the caller's reason is supplied here.
    if (n == 0) errno = ENOSPC;
    if (n <= 0) ok = false;
    if (n > 0) put += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  const int error = errno;
  ::unlink(temporary.c_str());
  errno = error;
  return false;
}

}  // namespace gulborin
