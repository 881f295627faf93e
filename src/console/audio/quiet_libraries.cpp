// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/audio/quiet_libraries.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace gulborin {

bool WithLibrariesQuiet(const std::function<bool()>& open) {
  std::cerr.flush();
  std::clog.flush();
  std::fflush(stderr);
  // The copy takes descriptor 3 or higher, so it cannot land in the slot of a closed standard
  // stream.
  const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  // If any step fails, `open` still runs, with standard error left as it was.
  const bool quiet = saved >= 0 && null >= 0 && ::dup2(null, STDERR_FILENO) >= 0;
  if (null >= 0) ::close(null);
  const bool opened = open();
  if (quiet) {
    // Text still buffered must drain into /dev/null before the descriptor is restored.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
  }
  if (saved >= 0) ::close(saved);
  return opened;
}

}  // namespace gulborin
