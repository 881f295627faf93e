// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/terminal/job_control.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace gulborin {

bool StopCanBeResumed(pid_t foreground, const ProcessLinks& self,
                      const std::function<std::optional<ProcessLinks>(pid_t)>& look_up) {
  if (foreground != self.group) return false;
  if (self.group == self.session) return false;
  // Up through the group (a wrapper script shares its job's group) to the first process
  // outside it: the job's shell when it is in the same session.
  pid_t parent = self.parent;
  for (int depth = 0; depth < 64 && parent > 1; ++depth) {
    const std::optional<ProcessLinks> links = look_up(parent);
    // No /proc to ask: a group of its own was made by someone, most likely a shell.
    if (!links) return true;
    if (links->group != self.group) return links->session == self.session;
    parent = links->parent;
  }
  return false;  // the group's parent is init, or out of sight: nothing waits for the job
}

namespace {

std::optional<ProcessLinks> ReadLinks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // "pid (name) state parent group session ...": the name may hold anything, ')' too.
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(name_end + 1));
  std::string state;
  ProcessLinks links;
  if (!(fields >> state >> links.parent >> links.group >> links.session)) return std::nullopt;
  return links;
}

}  // namespace

bool ThisStopCanBeResumed() {
  const ProcessLinks self{::getppid(), ::getpgrp(), ::getsid(0)};
  return StopCanBeResumed(::tcgetpgrp(STDIN_FILENO), self, ReadLinks);
}

}  // namespace gulborin
