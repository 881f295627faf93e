// SPDX-License-Identifier: GPL-2.0-or-later
// Ends the test's process with a message when what it guards has not returned within a
// limit: a call that must never block fails its test instead of hanging the suite. The limit
// is far beyond what the call needs on any machine, so only a real wait can reach it.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstring>

namespace gulborin::testing {

class HangGuard {
 public:
  explicit HangGuard(const char* what, unsigned seconds = 60 * GULBORIN_TIME_SCALE) {
    what_ = what;
    struct sigaction action {};
    action.sa_handler = OnAlarm;
    ::sigaction(SIGALRM, &action, nullptr);
    ::alarm(seconds);
  }
  ~HangGuard() {
    ::alarm(0);
    ::signal(SIGALRM, SIG_DFL);
  }
  HangGuard(const HangGuard&) = delete;
  HangGuard& operator=(const HangGuard&) = delete;

 private:
  static void OnAlarm(int) {
    constexpr const char kHung[] = "\nhung: ";
    (void)!::write(2, kHung, sizeof kHung - 1);
    (void)!::write(2, what_, std::strlen(what_));
    (void)!::write(2, "\n", 1);
    ::_exit(1);
  }
  static inline const char* what_ = "";
};

}  // namespace gulborin::testing
