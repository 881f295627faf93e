#include "console/audio/beeper.h"

#include <SDL.h>

#include <algorithm>

namespace gulborin {

// A silence at least this long lets the schedule be tied to the device's position afresh.
constexpr auto kReanchorGap = std::chrono::milliseconds(50);

struct Beeper::Impl {
  SDL_AudioDeviceID device = 0;
  int buffer = 0;  // samples per callback
  std::unique_ptr<ToneRenderer> renderer;
  // The renderer's time is wall time in microseconds since `anchor`.
  bool anchored = false;
  Clock::time_point anchor{};
  Clock::time_point sound_end{};  // when the last scheduled tone ends

  static void Callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<Impl*>(user);
    self->renderer->Render(reinterpret_cast<float*>(stream),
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
  impl_->renderer = std::make_unique<ToneRenderer>(want.freq, volume);
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device == 0) {
    why = std::string("no sound: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    impl_->renderer.reset();
    return false;
  }
  impl_->renderer = std::make_unique<ToneRenderer>(have.freq, volume);
  impl_->device = device;
  impl_->buffer = have.samples;
  SDL_PauseAudioDevice(device, 0);
  return true;
}

bool Beeper::IsOpen() const { return impl_->device != 0; }

void Beeper::SetVolume(int volume) {
  if (!IsOpen()) return;
  SDL_LockAudioDevice(impl_->device);
  impl_->renderer->SetVolume(volume);
  SDL_UnlockAudioDevice(impl_->device);
}

void Beeper::Schedule(Clock::time_point start, int hz, int64_t length_us) {
  if (!IsOpen()) return;
  Impl& impl = *impl_;
  SDL_LockAudioDevice(impl.device);
  ToneRenderer& r = *impl.renderer;
  // The device keeps its own clock, which drifts against the wall clock. In a silence the
  // schedule is tied afresh to what the device plays now, two callbacks ahead, so that a
  // tone due now is heard from its first sample; within a run of tones the joins stay exact.
  const Clock::time_point now = Clock::now();
  if (!impl.anchored || start >= impl.sound_end + kReanchorGap) {
    impl.anchored = true;
    impl.anchor = now;
    r.Rebase(0, r.Position() + 2 * impl.buffer);
  }
  const int64_t start_us =
      std::chrono::duration_cast<std::chrono::microseconds>(start - impl.anchor).count();
  r.Schedule(start_us, hz, length_us);
  impl.sound_end = std::max(impl.sound_end, start + std::chrono::microseconds(length_us));
  SDL_UnlockAudioDevice(impl.device);
}

void Beeper::Drain() {
  if (!IsOpen()) return;
  // Bounded by what is left to play, in case the device has stopped calling back.
  SDL_LockAudioDevice(impl_->device);
  const int64_t left_ms = impl_->renderer->SamplesLeft() * 1000 / impl_->renderer->Rate();
  SDL_UnlockAudioDevice(impl_->device);
  for (int waited = 0;; waited += 5) {
    SDL_LockAudioDevice(impl_->device);
    const bool idle = impl_->renderer->Idle();
    SDL_UnlockAudioDevice(impl_->device);
    if (idle || waited > 1000 + left_ms) break;
    SDL_Delay(5);
  }
  // The last buffers are still on their way to the speaker.
  SDL_Delay(static_cast<Uint32>(3 * impl_->buffer * 1000 / impl_->renderer->Rate() + 1));
  impl_->Close();
}

}  // namespace gulborin
