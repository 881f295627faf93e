// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/support/scratch_dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <system_error>

namespace gulborin {
namespace {

constexpr int kSlots = 4;
constexpr size_t kPathBytes = 4096;
// Filled before the handlers may read them; a slot's path is complete before it is marked.
char g_paths[kSlots][kPathBytes];
volatile sig_atomic_t g_used[kSlots];
bool g_installed = false;

// Signals whose default action ends the program without a core, as Ctrl-C and a closed pipe
// do; the program's own handlers (a live game's end requests) stay in place.
constexpr int kEnding[] = {SIGHUP, SIGINT, SIGPIPE, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM};

// Removes what `fd`, an open directory, holds, and what its directories hold: a replay's drive
// is a directory with a few files (its disk, perhaps write-protected, inside it). Only
// system calls, so that a signal handler may run it.
void EmptyDirectory(int fd, int depth) {
  ::fchmod(fd, 0700);
#if defined(__linux__) && defined(SYS_getdents64)
  alignas(8) char buffer[4096];
  for (bool removed = true; removed;) {
    removed = false;
    const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      struct Entry {
        ino64_t ino;
        off64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
      };
      const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
      at += entry->reclen;
      const char* name = entry->name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (entry->type == DT_DIR && depth < 3) {
        const int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub >= 0) {
          EmptyDirectory(sub, depth + 1);
          ::close(sub);
        }
        removed = ::unlinkat(fd, name, AT_REMOVEDIR) == 0 || removed;
      } else {
        removed = ::unlinkat(fd, name, 0) == 0 || removed;
      }
    }
    // The listing changed under it: read it again while that removes something.
    ::lseek(fd, 0, SEEK_SET);
  }
#else
  (void)depth;  // the browser makes no such directories
#endif
}

void RemoveScratchDirs() {
  for (int i = 0; i < kSlots; ++i) {
    if (!g_used[i]) continue;
    const int fd = ::open(g_paths[i], O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      EmptyDirectory(fd, 0);
      ::close(fd);
    }
    ::rmdir(g_paths[i]);
    g_used[i] = 0;
  }
}

void OnEndingSignal(int signal) {
  RemoveScratchDirs();
  // Then the signal's own action, as if nothing had been in the way.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void Install() {
  if (g_installed) return;
  g_installed = true;
  for (const int signal : kEnding) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigfillset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace

void RemoveOnEndingSignal(const std::filesystem::path& dir) {
  std::error_code error;
  const std::string path = std::filesystem::absolute(dir, error).string();
  if (error || path.size() >= kPathBytes) return;
  for (int i = 0; i < kSlots; ++i) {
    if (g_used[i]) continue;
    std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
    g_used[i] = 1;
    Install();
    return;
  }
}

void ForgetScratchDir(const std::filesystem::path& dir) {
  std::error_code error;
  const std::string path = std::filesystem::absolute(dir, error).string();
  for (int i = 0; i < kSlots; ++i) {
    if (g_used[i] && path == g_paths[i]) g_used[i] = 0;
  }
}

}  // namespace gulborin
