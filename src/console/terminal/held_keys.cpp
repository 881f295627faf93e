#include "console/terminal/held_keys.h"

#include <algorithm>

namespace gulborin {

void HeldKeys::Report(HeldKey key, KeyAction action, int64_t at_us, Keyboard& keys) {
  const auto k = static_cast<size_t>(key);
  if (exact_) {
    if (action == KeyAction::Release) {
      keys.Release(key);
    } else {
      keys.Press(key);
    }
    return;
  }
  if (action == KeyAction::Release) {  // not sent by such terminals; taken as it says
    keys.Release(key);
    until_us_[k] = kNever;
    return;
  }
  if (!keys.Held(key)) {
    keys.Press(key);
    until_us_[k] = at_us + kFirstHoldUs;
  } else {
    // A repeat: it never shortens the hold that the press gave.
    until_us_[k] = std::max(until_us_[k], at_us + kRepeatHoldUs);
  }
}

void HeldKeys::Expire(int64_t at_us, Keyboard& keys) {
  for (int k = 0; k < kHeldKeyCount; ++k) {
    if (until_us_[k] != kNever && until_us_[k] <= at_us) {
      until_us_[k] = kNever;
      keys.Release(static_cast<HeldKey>(k));
    }
  }
}

int64_t HeldKeys::NextExpiry() const {
  return *std::min_element(until_us_.begin(), until_us_.end());
}

void HeldKeys::ReleaseAll(Keyboard& keys) {
  until_us_.fill(kNever);
  keys.ReleaseAll();
}

}  // namespace gulborin
