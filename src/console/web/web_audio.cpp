// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/web/web_audio.h"

#include <algorithm>
#include <cmath>

#include "console/web/web_page.h"

namespace gulborin {
namespace {

// A silence at least this long lets the schedule be tied to the worklet's position afresh.
constexpr auto kReanchorGap = std::chrono::milliseconds(50);

}  // namespace

WebAudio& WebAudio::Get() {
  static WebAudio audio;
  return audio;
}

bool WebAudio::Open(int volume, std::string& why) {
  if (IsOpen()) return true;
  const int rate = gulborin_audio_open();
  if (rate <= 0) {
    why = "no sound: this browser has no Web Audio";
    return false;
  }
  rate_ = rate;
  renderer_ = std::make_unique<ToneRenderer>(rate, volume);
  return true;
}

void WebAudio::SetVolume(int volume) {
  if (renderer_) renderer_->SetVolume(volume);
}

void WebAudio::Schedule(Clock::time_point start, int hz, int64_t length_us) {
  if (!IsOpen()) return;
  const double frame = gulborin_audio_frame();
  // Not yet allowed to play (no key or touch so far), or stopped: what is scheduled now
  // would be cut off anyway.
  if (frame < 0) {
    anchored_ = false;
    return;
  }
  ToneRenderer& r = *renderer_;
  const Clock::time_point now = Clock::now();
  if (!anchored_ || start >= sound_end_ + kReanchorGap) {
    anchored_ = true;
    // A run that starts late (the page was busy) still sounds from its first sample.
    anchor_ = std::min(now, start);
    const auto at = static_cast<int64_t>(std::llround(frame + kLatencySeconds * rate_));
    r.Rebase(0, std::max(at, r.Position()));
  }
  const int64_t start_us =
      std::chrono::duration_cast<std::chrono::microseconds>(start - anchor_).count();
  r.Schedule(start_us, hz, length_us);
  sound_end_ = std::max(sound_end_, start + std::chrono::microseconds(length_us));
  TopUp();
}

void WebAudio::TopUp() {
  if (!IsOpen() || renderer_->Idle()) return;
  last_top_up_ = Clock::now();
  const double frame = gulborin_audio_frame();
  if (frame < 0) return;
  ToneRenderer& r = *renderer_;
  const auto playing = static_cast<int64_t>(frame);
  // Held up past what was rendered: what fell due meanwhile is let go unplayed.
  if (r.Position() < playing) {
    scratch_.resize(static_cast<size_t>(playing - r.Position()));
    r.Render(scratch_.data(), scratch_.size());
  }
  const auto target = playing + static_cast<int64_t>(kLeadSeconds * rate_);
  if (target <= r.Position()) return;
  const int64_t from = r.Position();
  scratch_.resize(static_cast<size_t>(target - from));
  r.Render(scratch_.data(), scratch_.size());
  gulborin_audio_write(static_cast<double>(from), scratch_.data(),
                       static_cast<int>(scratch_.size()));
}

WebAudio::Clock::time_point WebAudio::NextTopUp() const {
  if (Idle()) return Clock::time_point::max();
  return last_top_up_ + kTopUpEvery;
}

void WebAudio::Close() {
  renderer_.reset();
  rate_ = 0;
  anchored_ = false;
}

}  // namespace gulborin
