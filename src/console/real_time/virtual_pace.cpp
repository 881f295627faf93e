// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/real_time/virtual_pace.h"

#include <algorithm>

namespace gulborin {

// Converts between virtual and wall time by offset from one shared base pair, so moving the pair
// shifts every later conversion; until the first Rebase it is virtual 0 at the clock's epoch.
void VirtualPace::Rebase(int64_t virtual_us, Clock::time_point wall) {
  base_virtual_us_ = virtual_us;
  base_wall_ = wall;
}

VirtualPace::Clock::time_point VirtualPace::WallOf(int64_t virtual_us) const {
  return base_wall_ + std::chrono::microseconds(virtual_us - base_virtual_us_);
}

int64_t VirtualPace::VirtualAt(Clock::time_point wall) const {
  // Division truncates toward zero, hence the two branches: 1,500 ns gives 2 us, -1,500 ns gives
  // -1 us.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wall - base_wall_).count();
  // Round up to the next whole microsecond, also for times before the base.
  const int64_t us = ns >= 0 ? (ns + 999) / 1000 : -((-ns) / 1000);
  return base_virtual_us_ + us;
}

bool VirtualPace::RebaseAfterStall(int64_t virtual_us, Clock::time_point wall) {
  // A lag of exactly kStallUs, or a game running ahead (negative lag), keeps the base.
  if (wall - WallOf(virtual_us) <= std::chrono::microseconds(kStallUs)) return false;
  Rebase(virtual_us, wall);
  return true;
}

int64_t VirtualPace::InputTime(Clock::time_point wall, int64_t start_us, int64_t until_us) const {
  // The inner max keeps clamp's bounds in order, which it requires, even when until_us is not past
  // start_us.
  return std::clamp(VirtualAt(wall), start_us + 1, std::max(until_us, start_us + 1));
}

}  // namespace gulborin
