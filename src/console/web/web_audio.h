// SPDX-License-Identifier: GPL-2.0-or-later
// The beeper's device in the browser: an AudioWorklet that plays the samples the page's
// main thread renders with the shared synthesis (ToneRenderer), a little ahead of what the
// worklet is playing. The main thread is the game's, so rendering happens when the game
// waits: the console's sleep tops the worklet up and asks to be woken while tones remain.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/audio/beeper.h"

namespace gulborin {

class WebAudio {
 public:
  using Clock = std::chrono::steady_clock;
  // Rendered this far ahead of the frame the worklet is processing: it covers the longest
  // the main thread may be busy between two top-ups.
  static constexpr double kLeadSeconds = 0.08;
  // A tone due now is placed this far after the frame in process, beyond what was rendered
  // already, so that it is heard from its first sample.
  static constexpr double kLatencySeconds = 0.1;
  // While tones remain the worklet is topped up at least this often.
  static constexpr auto kTopUpEvery = std::chrono::milliseconds(25);

  static WebAudio& Get();

  // Makes the page's audio context; it runs from the player's first key or touch on.
  bool Open(int volume, std::string& why);
  bool IsOpen() const { return rate_ > 0; }
  void SetVolume(int volume);
  void Schedule(Clock::time_point start, int hz, int64_t length_us);
  // Renders what is due up to the lead and hands it to the worklet.
  void TopUp();
  // When TopUp is next wanted; max while nothing is left to play.
  Clock::time_point NextTopUp() const;
  bool Idle() const { return !renderer_ || renderer_->Idle(); }
  void Close();

 private:
  int rate_ = 0;
  std::unique_ptr<ToneRenderer> renderer_;
  bool anchored_ = false;
  Clock::time_point anchor_{};     // renderer time 0
  Clock::time_point sound_end_{};  // when the last scheduled tone ends
  Clock::time_point last_top_up_{};
  std::vector<float> scratch_;
};

}  // namespace gulborin
