// SPDX-License-Identifier: GPL-2.0-or-later
// Ties the virtual clock to the wall clock for the real-time hosts: virtual time v is due
// at wall time base_wall + (v - base_virtual). The game runs ahead of the wall clock only
// by sleeping; when it falls far behind (a stall: the machine was busy, the process was
// stopped) the base moves instead of the game racing to catch up.
#pragma once

#include <chrono>
#include <cstdint>

namespace gulborin {

class VirtualPace {
 public:
  using Clock = std::chrono::steady_clock;
  // Further behind than this, the wall clock is taken as the new base. Below it the game
  // catches up by not sleeping: 100 ms is six frames shown in a hurry, short enough to pass
  // unseen, and the latest a tone of the catching-up may come; a longer lag is a stall (the
  // machine was busy, the process was stopped or suspended), and racing through it would
  // show the march as a sprint and crowd its tones on top of each other.
  static constexpr int64_t kStallUs = 100'000;

  void Rebase(int64_t virtual_us, Clock::time_point wall);
  Clock::time_point WallOf(int64_t virtual_us) const;
  // The first whole virtual microsecond at or after the wall time.
  int64_t VirtualAt(Clock::time_point wall) const;
  // Moves the base when the wall clock is more than kStallUs past virtual_us; true when
  // it did.
  bool RebaseAfterStall(int64_t virtual_us, Clock::time_point wall);

  // The virtual time at which an input change that arrived at `wall`, during a wait from
  // start_us to until_us (until_us > start_us), takes effect: its mapped time, but never
  // at start_us itself (that instant's operations are done) and never past the wait.
  int64_t InputTime(Clock::time_point wall, int64_t start_us, int64_t until_us) const;

 private:
  int64_t base_virtual_us_ = 0;
  Clock::time_point base_wall_{};
};

}  // namespace gulborin
