// SPDX-License-Identifier: GPL-2.0-or-later
// A second end request ends the program at once, by the signal's own action, and a handler
// that was there before (one that cleans up on the way out) still runs first.
#include "console/real_time/end_signals.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace gulborin {
namespace {

int g_mark_fd = -1;
extern "C" void CleanUpThenEnd(int signal_number) {
  (void)!::write(g_mark_fd, "cleaned", 7);
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

TEST(EndSignals, ASecondRequestEndsThroughTheHandlerFromBefore) {
  enum class Before { CleanUp, Ignored, Default };
  const struct {
    const char* name;
    Before before;
    int signal;
  } cases[] = {{"a cleaning handler", Before::CleanUp, SIGTERM},
               {"a cleaning handler", Before::CleanUp, SIGHUP},
               {"ignored before (nohup)", Before::Ignored, SIGHUP},
               {"the default", Before::Default, SIGINT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ", " + strsignal(c.signal));
    int mark[2];
    ASSERT_EQ(::pipe(mark), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(mark[0]);
      g_mark_fd = mark[1];
      if (c.before == Before::CleanUp) std::signal(c.signal, CleanUpThenEnd);
      if (c.before == Before::Ignored) std::signal(c.signal, SIG_IGN);
      EndSignals signals;
      std::raise(c.signal);
      if (EndSignals::Requested() != c.signal) ::_exit(10);  // the first only asks
      std::raise(c.signal);
      ::_exit(11);  // the second must not come back
    }
    ::close(mark[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    char text[16] = {};
    const ssize_t n = ::read(mark[0], text, sizeof text);
    ::close(mark[0]);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
        << (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "signalled");
    EXPECT_EQ(std::string(text, n > 0 ? static_cast<size_t>(n) : 0),
              c.before == Before::CleanUp ? "cleaned" : "");
  }
}

}  // namespace
}  // namespace gulborin
