// SPDX-License-Identifier: GPL-2.0-or-later
// Whether a stopped game could be resumed: Ctrl-Z stops it only where a job-control shell
// is there to bring it back (fg). Run as the session's own process (tmux new-session, a
// terminal emulator's -e) or under a parent that does no job control, a stop would leave it
// stopped with no way back from the keyboard.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>

namespace gulborin {

// A process as /proc says: its parent, process group and session.
struct ProcessLinks {
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
};

// True when a stop of process group `self.group` can be undone: it is the terminal's
// foreground group, it is not the session leader's own group (someone made a job of it),
// and a process above it, outside the group, is in the same session (the shell that
// waits for the job). `look_up` gives a process's links, or nothing when it cannot tell.
bool StopCanBeResumed(pid_t foreground, const ProcessLinks& self,
                      const std::function<std::optional<ProcessLinks>(pid_t)>& look_up);

// The same for this process and its controlling terminal on standard input.
bool ThisStopCanBeResumed();

}  // namespace gulborin
