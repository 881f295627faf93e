// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/window/end_watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "console/real_time/end_signals.h"

namespace gulborin {

EndWatcher::EndWatcher() {
  event_ = SDL_RegisterEvents(1);
  if (event_ == static_cast<Uint32>(-1) || EndSignals::WakeFd() < 0) return;
  if (::pipe2(stop_, O_CLOEXEC) != 0) return;
  // The signals go to the thread that waits for the game, where they end a sleep.
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  thread_ = std::thread([this] { Watch(); });
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

EndWatcher::~EndWatcher() {
  if (thread_.joinable()) {
    ::close(stop_[1]);
    thread_.join();
    ::close(stop_[0]);
  }
}

void EndWatcher::Watch() {
  pollfd fds[2] = {{stop_[0], POLLIN, 0}, {EndSignals::WakeFd(), POLLIN, 0}};
  for (;;) {
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || fds[0].revents != 0) return;
    if (fds[1].revents != 0) {
      SDL_Event event{};
      event.type = event_;
      SDL_PushEvent(&event);
      fds[1].fd = -1;  // the pipe stays readable: once is enough
    }
  }
}

}  // namespace gulborin
