// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/audio/device_clock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gulborin {

namespace {

// The loop's bandwidth: wide at first, so that a device a few per cent off is followed
// within a second, then narrow, so that the jitter of its callbacks is smoothed away.
constexpr double kWideHz = 2.0;
constexpr double kNarrowHz = 0.3;
constexpr double kNarrowingUs = 3e6;
constexpr double kMaxOmega = 0.3;  // keeps the loop stable for large callbacks
constexpr double kMaxDrift = 0.1;  // no device is further than this from its nominal rate
// A callback further off than this does not teach the loop at all.
constexpr double kFarUs = 30'000;
// This many callbacks in a row off on one side: the device has moved.
constexpr int kMovedAfter = 3;

// A callback held up (the system was busy) says little about the device: each error counts
// up to a few times the usual spread of the callbacks about the estimate, and no less than
// this; the spread follows slowly, so that a device whose callbacks are uneven is still
// followed at full strength.
constexpr double kLeastHeedUs = 500;
constexpr double kHeedSpreads = 3;
constexpr double kSpreadFollow = 0.02;
constexpr double kInitialSpreadUs = 1000;

}  // namespace

DeviceClock::DeviceClock(int rate) : nominal_per_us_(rate / 1e6), rate_per_us_(rate / 1e6) {}

void DeviceClock::Restart() {
  seen_ = 0;
  off_ = 0;
  moved_ = 0;
}

double DeviceClock::TakeMove() {
  const double moved = moved_;
  moved_ = 0;
  return moved;
}

double DeviceClock::SampleAt(int64_t wall_us) const {
  return ref_sample_ + rate_per_us_ * static_cast<double>(wall_us - ref_us_);
}

void DeviceClock::Callback(int64_t wall_us, int64_t first, int count) {
  const int64_t gap_us = wall_us - last_call_us_;
  last_call_us_ = wall_us;
  const double error = static_cast<double>(first) - SampleAt(wall_us);
  const double heed = std::max(kLeastHeedUs * rate_per_us_, kHeedSpreads * spread_);
  const bool far = std::abs(error) > kFarUs * rate_per_us_;
  // Off by more than the callbacks' spread: one held up, or the device has moved (it
  // stopped a while, or skipped). Once it stays off on one side, it has moved; after a gap
  // in the callbacks, one far off has stopped and gone on.
  if (std::abs(error) > heed) {
    off_ = (error > 0) == (off_ > 0) ? off_ + (error > 0 ? 1 : -1) : (error > 0 ? 1 : -1);
  } else {
    off_ = 0;
  }
  const bool settling = seen_ < kSettleCallbacks;
  // What was placed by the first callback moves with the estimate as it settles: a device
  // filling itself asks for its first few buffers at once, ahead of its pace.
  const bool first_look = seen_ == 0;
  if (settling) ++seen_;
  if (settling || std::abs(off_) >= kMovedAfter || (far && static_cast<double>(gap_us) > kFarUs)) {
    const bool fresh = settling || far;
    if (!first_look) moved_ += error;
    ref_us_ = wall_us;
    ref_sample_ = static_cast<double>(first);
    off_ = 0;
    if (fresh) {
      learnt_us_ = 0;
      spread_ = kInitialSpreadUs * nominal_per_us_;
    }
    return;
  }
  if (far) return;  // held up, for all we know yet
  const double heeded = std::clamp(error, -heed, heed);
  spread_ += (std::min(std::abs(error), 4 * spread_) - spread_) * kSpreadFollow;
  // One callback's period is the loop's step (a burst of callbacks at one moment still
  // counts as that many looks at the device).
  const double period_us = std::max(1, count) / nominal_per_us_;
  const double narrowing = std::min(1.0, learnt_us_ / kNarrowingUs);
  const double hz = kWideHz + (kNarrowHz - kWideHz) * narrowing;
  const double omega = std::min(kMaxOmega, 2 * std::numbers::pi * hz * period_us / 1e6);
  learnt_us_ += static_cast<double>(std::max<int64_t>(0, wall_us - ref_us_));
  ref_sample_ = SampleAt(wall_us) + std::numbers::sqrt2 * omega * heeded;
  ref_us_ = wall_us;
  rate_per_us_ += omega * omega * heeded / period_us;
  rate_per_us_ = std::clamp(rate_per_us_, nominal_per_us_ * (1 - kMaxDrift),
                            nominal_per_us_ * (1 + kMaxDrift));
}

}  // namespace gulborin
