// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/window/window_sleep.h"

#include <SDL.h>
#include <time.h>

#include "console/real_time/end_signals.h"
#include "console/window/display_lost.h"

namespace gulborin {
namespace {

using Clock = std::chrono::steady_clock;

// Shorter sleeps than this are not worth SDL's event wait, whose timeout is in whole
// milliseconds: a precise sleep does them.
constexpr auto kShortestEventWait = std::chrono::milliseconds(8);
// SDL wakes its event wait for an event another thread pushes; the limit is only against a
// wake-up that never comes.
constexpr int kLongestEventWaitMs = 1000;

// Sleeps until the wall time (steady_clock is CLOCK_MONOTONIC), or until a signal.
void SleepUntil(Clock::time_point wake) {
  const auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(wake.time_since_epoch()).count();
  const timespec ts{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

}  // namespace

bool SleepInWindow(WallTime wake, const XWait& x_wait, bool controllers, bool& pumped) {
  const Clock::time_point now = Clock::now();
  if (wake <= now) return false;
  if (wake - now < kShortestEventWait || DisplayLost()) {
    SleepUntil(wake);
    return false;
  }
  int ms = kLongestEventWaitMs;
  if (wake - now < std::chrono::milliseconds(kLongestEventWaitMs)) {
    ms =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count());
  }
  if (x_wait.Usable() && !controllers) {
    return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE ||
           x_wait.Wait(ms, EndSignals::WakeFd());
  }
  // The wait pumps the events itself: the next TakeInput need not do it again.
  pumped = true;
  return SDL_WaitEventTimeout(nullptr, ms) == 1;
}

}  // namespace gulborin
