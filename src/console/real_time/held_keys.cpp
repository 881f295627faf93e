// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/real_time/held_keys.h"

#include <algorithm>
#include <utility>

namespace gulborin {

// Turns key reports into holds that end by themselves. Report gives a press its TapUs and a repeat
// a hold from the median of recent gaps, shared by all keys; Expire then lifts keys whose time is
// reached. Expire comes first, or a lapsed hold would carry on unbroken.
void HeldKeys::Report(HeldKey key, bool down, int64_t at_us) {
  const auto k = static_cast<size_t>(key);
  if (!down) {
    held_[k] = false;
    until_us_[k] = kNever;
    return;
  }
  const int64_t last = std::exchange(last_byte_us_[k], at_us);
  int64_t hold = TapUs(key);
  if (last != kNever && at_us >= last && at_us - last < kMaxRepeatGapUs) {
    const int64_t gap = at_us - last;
    gaps_[static_cast<size_t>(gap_next_)] = gap;
    gap_next_ = (gap_next_ + 1) % kGapsKept;
    gap_count_ = std::min(gap_count_ + 1, kGapsKept);
    hold = RepeatHoldUs();
  }
  // An idle key's end is kNever, so the max below would hold it forever.
  if (!held_[k]) {
    held_[k] = true;
    until_us_[k] = at_us + hold;
  } else {
    // Never shortens a hold already given (a repeat soon after a tap).
    until_us_[k] = std::max(until_us_[k], at_us + hold);
  }
}

int64_t HeldKeys::RepeatIntervalUs() const {
  const int n = gap_count_;
  if (n == 0) return 0;
  std::array<int64_t, kGapsKept> sorted = gaps_;
  for (int i = 1; i < n; ++i)  // insertion: a handful of gaps
    for (int j = i; j > 0 && sorted[j - 1] > sorted[j]; --j) std::swap(sorted[j - 1], sorted[j]);
  // The upper middle when n is even: gaps of 30 and 40 ms give 40.
  return sorted[static_cast<size_t>(n / 2)];
}

int64_t HeldKeys::RepeatHoldUs() const {
  // Before any gap is known the first repeats hold as long as is ever allowed.
  const int64_t interval = RepeatIntervalUs();
  if (interval == 0) return kMaxRepeatHoldUs;
  // 30 ms gives 70 ms; 50 ms would give 110, cut to 100.
  return std::min(2 * interval + kRepeatMarginUs, kMaxRepeatHoldUs);
}

void HeldKeys::Expire(int64_t at_us) {
  for (size_t k = 0; k < held_.size(); ++k) {
    if (until_us_[k] != kNever && until_us_[k] <= at_us) {
      until_us_[k] = kNever;
      held_[k] = false;
    }
  }
}

int64_t HeldKeys::NextExpiry() const {
  return *std::min_element(until_us_.begin(), until_us_.end());
}

void HeldKeys::ReleaseAll() {
  LetGo();
  // The next byte then counts as a press, while the learnt gaps stay.
  last_byte_us_.fill(kNever);
}

void HeldKeys::LetGo() {
  until_us_.fill(kNever);
  held_.fill(false);
}

}  // namespace gulborin
