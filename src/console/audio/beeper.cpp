// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/audio/beeper.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

namespace gulborin {

namespace {

int64_t WallUs(Beeper::Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
}

// Two wall times this close are one moment: a tone that starts there follows the last
// one without a gap (the host's rounding of two times, not a pause).
constexpr int64_t kSameMomentUs = 20;

}  // namespace

DeviceTones::DeviceTones(int rate, int volume, int callback_samples)
    : renderer_(rate, volume),
      clock_(rate),
      // The callback under way may have rendered a buffer ahead of the sample the device
      // asks for now, and the next may come a little early, or the tone's call a little
      // late. Fixed, so that the distance between two tones stays theirs.
      latency_(2 * static_cast<int64_t>(callback_samples) + rate / 200) {}

void DeviceTones::Callback(int64_t wall_us, float* out, size_t count) {
  clock_.Callback(wall_us, renderer_.Position(), static_cast<int>(count));
  // The device stopped (or skipped) while these were queued: they keep to the wall clock.
  if (const int64_t moved = std::llround(clock_.TakeMove()); moved != 0) {
    renderer_.Shift(moved);
    last_end_sample_ += moved;
  }
  for (const Waiting& w : waiting_) Place(w.start_us, w.hz, w.length_us);
  waiting_.clear();
  renderer_.Render(out, count);
}

int64_t DeviceTones::SampleAt(int64_t wall_us) const {
  return std::llround(clock_.SampleAt(wall_us)) + latency_;
}

void DeviceTones::Schedule(int64_t start_us, int hz, int64_t length_us) {
  if (length_us <= 0) return;
  if (!clock_.Locked()) {
    waiting_.push_back({start_us, hz, length_us});
    return;
  }
  Place(start_us, hz, length_us);
}

int64_t DeviceTones::LeftUs(int64_t now_us) const {
  int64_t left = renderer_.SamplesLeft() * 1'000'000 / renderer_.Rate();
  for (const Waiting& w : waiting_) left = std::max(left, w.start_us + w.length_us - now_us);
  return left;
}

void DeviceTones::Place(int64_t start_us, int hz, int64_t length_us) {
  const int64_t end_us = start_us + length_us;
  // A tone due by the end of the last one starts no later than the last one's end sample,
  // and one due at that end starts right there, whatever the clock has learnt since: a run
  // of tones has no gap.
  int64_t first = SampleAt(start_us);
  if (any_ && start_us <= last_end_us_ + kSameMomentUs) {
    first = start_us >= last_end_us_ - kSameMomentUs ? last_end_sample_
                                                     : std::min(first, last_end_sample_);
  }
  const int64_t end = SampleAt(end_us);
  renderer_.ScheduleSamples(first, end, hz);
  any_ = true;
  last_end_us_ = end_us;
  last_end_sample_ = end;
}

struct Beeper::Impl {
  SDL_AudioDeviceID device = 0;
  int buffer = 0;  // samples per callback
  std::unique_ptr<DeviceTones> tones;

  static void Callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<Impl*>(user);
    self->tones->Callback(WallUs(Clock::now()), reinterpret_cast<float*>(stream),
                          static_cast<size_t>(len) / sizeof(float));
  }
  void Close() {
    if (device == 0) return;
    SDL_CloseAudioDevice(device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device = 0;
  }
};

Beeper::Beeper() : impl_(std::make_unique<Impl>()) {}
Beeper::~Beeper() { impl_->Close(); }

bool Beeper::Open(int volume, std::string& why) {
  if (impl_->device != 0) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = std::string("no sound: ") + SDL_GetError();
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = 48000;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = 512;
  want.callback = &Impl::Callback;
  want.userdata = impl_.get();
  SDL_AudioSpec have{};
  // Created before the device can call back; the rate is fixed once the device is open.
  impl_->tones = std::make_unique<DeviceTones>(want.freq, volume, want.samples);
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device == 0) {
    why = std::string("no sound: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    impl_->tones.reset();
    return false;
  }
  impl_->tones = std::make_unique<DeviceTones>(have.freq, volume, have.samples);
  impl_->device = device;
  impl_->buffer = have.samples;
  SDL_PauseAudioDevice(device, 0);
  return true;
}

bool Beeper::IsOpen() const { return impl_->device != 0; }

void Beeper::SetVolume(int volume) {
  if (!IsOpen()) return;
  SDL_LockAudioDevice(impl_->device);
  impl_->tones->Renderer().SetVolume(volume);
  SDL_UnlockAudioDevice(impl_->device);
}

void Beeper::Schedule(Clock::time_point start, int hz, int64_t length_us) {
  if (!IsOpen()) return;
  SDL_LockAudioDevice(impl_->device);
  impl_->tones->Schedule(WallUs(start), hz, length_us);
  SDL_UnlockAudioDevice(impl_->device);
}

Beeper::Clock::duration Beeper::Latency() const {
  if (!IsOpen()) return {};
  return std::chrono::microseconds(impl_->tones->Latency() * 1'000'000 /
                                   impl_->tones->Renderer().Rate());
}

void Beeper::Drain() {
  if (!IsOpen()) return;
  // Bounded by what is left to play, in case the device has stopped calling back.
  SDL_LockAudioDevice(impl_->device);
  const int64_t left_ms = impl_->tones->LeftUs(WallUs(Clock::now())) / 1000;
  SDL_UnlockAudioDevice(impl_->device);
  for (int waited = 0;; waited += 5) {
    SDL_LockAudioDevice(impl_->device);
    const bool idle = impl_->tones->Idle();
    SDL_UnlockAudioDevice(impl_->device);
    if (idle || waited > 1000 + left_ms) break;
    SDL_Delay(5);
  }
  // The last buffers are still on their way to the speaker.
  const int rate = impl_->tones->Renderer().Rate();
  SDL_Delay(static_cast<Uint32>(3 * impl_->buffer * 1000 / rate + 1));
  impl_->Close();
}

}  // namespace gulborin
