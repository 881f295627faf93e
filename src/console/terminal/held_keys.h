// Which keys count as held, from what a terminal reports. With the kitty keyboard protocol
// the terminal says when a key goes down and up. Elsewhere a terminal sends a key's
// character on its press and again on each of the keyboard's repeats, and nothing on its
// release: a key then counts as held from its press until no repeat of it has come for a
// little longer than the usual repeat delay (after the press) or interval (after a repeat),
// so holding a key moves the cannon smoothly and a tap moves it briefly.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "console/console.h"
#include "console/terminal/key_decoder.h"

namespace gulborin {

class HeldKeys {
 public:
  // Longer than the repeat delay of common keyboard set-ups (250..500 ms) ...
  static constexpr int64_t kFirstHoldUs = 550'000;
  // ... and than their repeat interval (25..50 ms), with room for a slow link.
  static constexpr int64_t kRepeatHoldUs = 100'000;
  static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

  // exact: the terminal reports releases (the kitty protocol).
  void SetExact(bool exact) { exact_ = exact; }
  // A report of `key` at virtual time at_us; Expire(at_us) must have come first.
  void Report(HeldKey key, KeyAction action, int64_t at_us, Keyboard& keys);
  // Releases every key whose hold has run out by at_us.
  void Expire(int64_t at_us, Keyboard& keys);
  // The earliest time a hold runs out, or kNever.
  int64_t NextExpiry() const;
  // Every key up (after a suspension, where releases went unseen).
  void ReleaseAll(Keyboard& keys);

 private:
  bool exact_ = false;
  std::array<int64_t, kHeldKeyCount> until_us_ = Nevers();

  static constexpr std::array<int64_t, kHeldKeyCount> Nevers() {
    std::array<int64_t, kHeldKeyCount> a{};
    a.fill(kNever);
    return a;
  }
};

}  // namespace gulborin
