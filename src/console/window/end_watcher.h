// SPDX-License-Identifier: GPL-2.0-or-later
// SDL's event wait cannot wait on a pipe: a thread waits on the end signals' pipe and turns
// a request into an event, which wakes the wait at once.
#pragma once

#include <SDL.h>

#include <thread>

namespace gulborin {

class EndWatcher {
 public:
  EndWatcher();
  ~EndWatcher();
  EndWatcher(const EndWatcher&) = delete;
  EndWatcher& operator=(const EndWatcher&) = delete;

 private:
  void Watch();

  Uint32 event_ = 0;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace gulborin
