// SPDX-License-Identifier: GPL-2.0-or-later
// SIGTERM, SIGINT and SIGHUP ask a live game to end as RETURN does, through its Shutdown.
// The handler only marks the request and writes a byte to a pipe, so that a console asleep
// in poll() (or a thread that waits on the pipe for it) wakes at once instead of looking
// for the request now and then.
#pragma once

#include <csignal>

namespace gulborin {

class EndSignals {
 public:
  // Installs the handlers; any request from before is forgotten. One at a time.
  EndSignals();
  ~EndSignals();  // the handlers from before back
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

  // An end was asked for (the signal's number), or 0.
  static int Requested();
  // Readable from the first request on; -1 when no pipe could be made (then a console
  // still sees the request when its wait ends, only later).
  static int WakeFd();
  // Run by a second request, while the first is still being honoured, before the signal's
  // own action ends the program: what must be put back even then (the terminal's modes).
  // Async-signal-safe code only.
  static void SetLastWords(void (*last_words)());

 private:
  struct sigaction old_[3]{};
};

}  // namespace gulborin
