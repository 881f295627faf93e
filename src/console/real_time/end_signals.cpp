// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/real_time/end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace gulborin {
namespace {

constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

volatile std::sig_atomic_t g_requested = 0;
void (*volatile g_last_words)() = nullptr;
int g_pipe[2] = {-1, -1};  // made once; a program ends with it still open
// The handlers from before, for a second request: one that cleans up (the removal of a
// replay's drive) still runs on the way out.
struct sigaction g_before[std::size(kEndSignals)]{};

extern "C" void OnEndSignal(int signal_number) {
  if (g_requested != 0) {
    // Asked again while the first request is under way (its Shutdown hangs): end now.
    if (void (*last)() = g_last_words) last();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (size_t i = 0; i < std::size(kEndSignals); ++i) {
      const bool own = (g_before[i].sa_flags & SA_SIGINFO) == 0 &&
                       g_before[i].sa_handler != SIG_DFL && g_before[i].sa_handler != SIG_IGN;
      if (kEndSignals[i] == signal_number && own) action = g_before[i];
    }
    sigaction(signal_number, &action, nullptr);
    std::raise(signal_number);
    return;
  }
  g_requested = signal_number;
  const int saved_errno = errno;
  const char byte = 1;
  if (g_pipe[1] >= 0) (void)!::write(g_pipe[1], &byte, 1);
  errno = saved_errno;
}

}  // namespace

EndSignals::EndSignals() {
  if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_NONBLOCK | O_CLOEXEC) != 0) g_pipe[0] = g_pipe[1] = -1;
  if (g_pipe[0] >= 0) {
    char buffer[16];
    while (::read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
  }
  g_requested = 0;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kEndSignals); ++i) {
    sigaction(kEndSignals[i], &action, &old_[i]);
    g_before[i] = old_[i];
  }
}

EndSignals::~EndSignals() {
  for (size_t i = 0; i < std::size(kEndSignals); ++i) sigaction(kEndSignals[i], &old_[i], nullptr);
  g_last_words = nullptr;
}

int EndSignals::Requested() { return g_requested; }

int EndSignals::WakeFd() { return g_pipe[0]; }

void EndSignals::SetLastWords(void (*last_words)()) { g_last_words = last_words; }

}  // namespace gulborin
