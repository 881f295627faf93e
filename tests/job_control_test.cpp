// SPDX-License-Identifier: GPL-2.0-or-later
// Whether Ctrl-Z may stop the game: only where something is there to resume it.
#include "console/terminal/job_control.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

namespace gulborin {
namespace {

TEST(JobControl, AStopOnlyWhereAShellCanResumeIt) {
  // Session 100 is the terminal's: its leader, the shell or the program on it, is 100.
  const std::map<pid_t, ProcessLinks> tree = {
      {100, {1, 100, 100}},    // a job-control shell
      {200, {100, 200, 100}},  // a wrapper script, a job of that shell
      {300, {1, 300, 300}},    // a daemon of another session
      {400, {300, 400, 100}},  // a process whose parent left the session
  };
  using LookUp = std::function<std::optional<ProcessLinks>(pid_t)>;
  const LookUp look_up = [&](pid_t pid) -> std::optional<ProcessLinks> {
    const auto it = tree.find(pid);
    if (it == tree.end()) return std::nullopt;
    return it->second;
  };
  const LookUp none = [](pid_t) -> std::optional<ProcessLinks> { return std::nullopt; };
  const struct {
    const char* name;
    pid_t foreground;
    ProcessLinks self;
    bool no_proc;
    bool resumable;
  } cases[] = {
      {"a job of the shell", 500, {100, 500, 100}, false, true},
      {"under a wrapper script in its job", 200, {200, 200, 100}, false, true},
      {"a job in the background", 200, {100, 500, 100}, false, false},
      {"the session's own process (tmux new-session)", 500, {1, 500, 500}, false, false},
      {"started by a shell that then left", 500, {1, 500, 100}, false, false},
      {"its parent is of another session", 500, {300, 500, 100}, false, false},
      {"in a group whose parents all left the session", 400, {400, 400, 100}, false, false},
      {"a group of its own, and no /proc to look further", 500, {100, 500, 100}, true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StopCanBeResumed(c.foreground, c.self, c.no_proc ? none : look_up), c.resumable)
        << c.name;
  }
}

}  // namespace
}  // namespace gulborin
