// SPDX-License-Identifier: GPL-2.0-or-later
// The audio device's sample clock as seen from the wall clock, learnt from its callbacks.
#pragma once

#include <cstdint>

namespace gulborin {

// A device takes samples at its own pace, a little apart from the wall clock (a few per
// cent for some), and calls back at uneven moments. This follows it with a second-order
// loop: each callback tells the wall time at which the device asked for its first sample;
// the estimate's offset and rate are pulled towards it gently, so that the mapping from
// wall time to sample moves smoothly and jitter of a few milliseconds averages out. The
// loop starts wide, to learn the rate within a second, and narrows. A callback far off the
// estimate moves it only a little; when the device stays off on one side (it stopped a
// while, as in an underrun, or skipped), the estimate is moved there at once.
class DeviceClock {
 public:
  explicit DeviceClock(int rate);

  // The device asked at wall time wall_us for `count` samples from sample `first` on.
  void Callback(int64_t wall_us, int64_t first, int count);

  // The device was closed and opened again: its samples go on from wherever they are, its
  // rate stays what was learnt. Locked again after its first few callbacks.
  void Restart();

  // Enough callbacks have been seen to place a tone by.
  bool Locked() const { return seen_ >= kSettleCallbacks; }
  // The sample that the device asks for at wall time wall_us (fractional).
  double SampleAt(int64_t wall_us) const;
  // How far the device has moved (in samples, + ahead) since this was last asked: a stop
  // or a skip, not the estimate's smooth following.
  double TakeMove();
  // Samples per second of wall time, as estimated.
  double Rate() const { return rate_per_us_ * 1e6; }

 private:
  double nominal_per_us_;
  // A device starting up asks for a few buffers at once to fill itself; the estimate
  // starts from the last of its first callbacks.
  static constexpr int kSettleCallbacks = 3;
  int seen_ = 0;           // callbacks, up to kSettleCallbacks
  int64_t ref_us_ = 0;     // wall time of the estimate's reference point
  double ref_sample_ = 0;  // the sample there
  double rate_per_us_;
  double learnt_us_ = 0;  // wall time followed since the clock was set, for the bandwidth
  double moved_ = 0;      // samples, not yet taken
  int off_ = 0;           // callbacks in a row off the estimate: + ahead of it, - behind
  int64_t last_call_us_ = 0;
  double spread_ = 0;  // the callbacks' usual distance from the estimate, in samples
};

}  // namespace gulborin
