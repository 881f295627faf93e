// SPDX-License-Identifier: GPL-2.0-or-later
// Which of the game's keys count as held on a device that reports no releases: a terminal
// without the kitty keyboard protocol sends a key's character on its press and again on
// each of the keyboard's repeats, and nothing on its release. A press there is a tap: the
// key is held just long enough for the game to see it (one shot, a short step of the
// cannon). Repeats come at a steady interval, learnt from the repeats themselves; from the
// first repeat on, the key counts as held until a little more than that interval has passed
// without one. Between the press and the first repeat (the keyboard's repeat delay) the key
// is up, as the cursor pauses in a text editor.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "console/machine/console.h"

namespace gulborin {

class HeldKeys {
 public:
  // A tap of Space: long enough to take in a poll at any speed, too short for the shot to
  // land and a second one to go at the fastest.
  static constexpr int64_t kFireTapUs = 40'000;
  // A tap of a moving key: a short step of the cannon, at most 6 columns at Speed 5.
  static constexpr int64_t kMoveTapUs = 80'000;
  // Bytes of one key closer than this are its repeats (keyboards repeat every 25..50 ms);
  // one after a longer gap is a press, the first repeat after the repeat delay included.
  static constexpr int64_t kMaxRepeatGapUs = 120'000;
  // After a repeat the key stays held for two intervals and this much more, since repeats
  // arrive with jitter, but never longer than kMaxRepeatHoldUs.
  static constexpr int64_t kRepeatMarginUs = 10'000;
  static constexpr int64_t kMaxRepeatHoldUs = 100'000;
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  // A press or repeat of `key` at virtual time at_us (down), or a release, which such
  // devices do not send but is taken as it says; Expire(at_us) must have come first.
  void Report(HeldKey key, bool down, int64_t at_us);
  // Lets go of every key whose hold has run out by at_us.
  void Expire(int64_t at_us);
  bool Held(HeldKey key) const { return held_[static_cast<size_t>(key)]; }
  // The earliest time a hold runs out, or kNever.
  int64_t NextExpiry() const;
  // Every key up (after a suspension, where releases went unseen).
  void ReleaseAll();
  // Every key up, but what the repeats taught stays (the game stopped listening a while).
  void LetGo();

  // The repeat interval learnt so far (the median of the latest gaps between repeats), or 0.
  int64_t RepeatIntervalUs() const;
  // How long a key stays held after one of its repeats.
  int64_t RepeatHoldUs() const;
  static int64_t TapUs(HeldKey key) { return key == HeldKey::Space ? kFireTapUs : kMoveTapUs; }

 private:
  static constexpr int kGapsKept = 5;

  std::array<bool, kHeldKeyCount> held_{};
  std::array<int64_t, kHeldKeyCount> until_us_ = Filled(kNever);
  std::array<int64_t, kHeldKeyCount> last_byte_us_ = Filled(kNever);  // kNever: none yet
  std::array<int64_t, kGapsKept> gaps_{};  // the latest gaps between repeats, a ring
  int gap_next_ = 0;                       // where the next goes
  int gap_count_ = 0;                      // how many are kept

  static constexpr std::array<int64_t, kHeldKeyCount> Filled(int64_t value) {
    std::array<int64_t, kHeldKeyCount> a{};
    a.fill(value);
    return a;
  }
};

}  // namespace gulborin
