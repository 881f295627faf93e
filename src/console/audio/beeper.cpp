// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/audio/beeper.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <mutex>
#include <thread>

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
  const bool sounding = !renderer_.Idle();
  renderer_.Render(out, count);
  if (sounding) {
    quiet_ = false;
  } else if (!quiet_) {
    quiet_ = true;
    quiet_since_us_ = wall_us;
  }
}

bool DeviceTones::QuietFor(int64_t now_us, int64_t us) const {
  return quiet_ && Idle() && now_us - quiet_since_us_ >= us;
}

void DeviceTones::Restart() {
  clock_.Restart();
  // Whatever the last tone was, it ended long before: the next one does not join it.
  any_ = false;
  quiet_ = false;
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

bool BeeperCore::Open(int volume, std::string& why) {
  if (opened_) return true;
  volume_ = volume;
  failed_ = false;
  if (!OpenDevice(why)) return false;
  opened_ = true;
  return true;
}

bool BeeperCore::OpenDevice(std::string& why) {
  int rate = 0, samples = 0;
  if (!device_.Open(rate, samples, why)) return false;
  if (!tones_ || tones_->Renderer().Rate() != rate || buffer_ != samples) {
    tones_ = std::make_unique<DeviceTones>(rate, volume_, samples);
  }
  buffer_ = samples;
  state_ = State::Playing;
  device_.Start(*tones_);
  return true;
}

void BeeperCore::SetVolume(int volume) {
  volume_ = volume;
  if (!opened_) return;
  // A resting device does not call back.
  if (state_ == State::Playing) device_.Lock();
  tones_->Renderer().SetVolume(volume);
  if (state_ == State::Playing) device_.Unlock();
}

void BeeperCore::Schedule(int64_t start_us, int hz, int64_t length_us) {
  if (!opened_ || failed_) return;
  if (state_ != State::Playing) {
    tones_->Schedule(start_us, hz, length_us);  // waits for the clock of the next opening
    return;
  }
  device_.Lock();
  tones_->Schedule(start_us, hz, length_us);
  device_.Unlock();
}

bool BeeperCore::RestDue(int64_t now_us) {
  if (!opened_ || state_ != State::Playing) return false;
  device_.Lock();
  const bool quiet = tones_->QuietFor(now_us, kRestUs);
  device_.Unlock();
  return quiet;
}

void BeeperCore::Rest() {
  device_.Pause();
  state_ = State::Closing;
  tones_->Restart();
}

bool BeeperCore::WakeWanted() const {
  return opened_ && !failed_ && state_ == State::Resting && !tones_->Idle();
}

void BeeperCore::Wake() {
  std::string why;
  if (!OpenDevice(why)) failed_ = true;
}

int64_t BeeperCore::Step(int64_t now_us) {
  if (RestDue(now_us)) {
    Rest();
    device_.Close();
    Rested();
  }
  if (WakeWanted()) Wake();
  return state_ == State::Playing ? now_us + kRestUs / 2 : INT64_MAX;
}

int64_t BeeperCore::LeftUs(int64_t now_us) {
  if (!opened_ || failed_) return 0;
  if (state_ != State::Playing) return tones_->LeftUs(now_us);
  device_.Lock();
  const int64_t left = tones_->LeftUs(now_us);
  device_.Unlock();
  return left;
}

bool BeeperCore::Idle() {
  if (!opened_ || failed_) return true;
  if (state_ != State::Playing) return tones_->Idle();
  device_.Lock();
  const bool idle = tones_->Idle();
  device_.Unlock();
  return idle;
}

void BeeperCore::Close() {
  // A device being closed after its rest is left to the one closing it.
  if (opened_ && state_ == State::Playing) {
    device_.Close();
    state_ = State::Resting;
  }
  opened_ = false;
}

int64_t BeeperCore::LatencyUs() const {
  if (!opened_) return 0;
  return tones_->Latency() * 1'000'000 / tones_->Renderer().Rate();
}

// SDL's device, and a thread of the beeper's own that closes it when it has been quiet a
// while: the device cannot close itself from its callback.
struct Beeper::Impl final : SoundDevice {
  SDL_AudioDeviceID device = 0;
  DeviceTones* tones = nullptr;
  bool subsystem = false;
  BeeperCore core{*this};
  std::mutex mutex;  // the core, and the device's opening and closing
  std::condition_variable woken;
  std::thread rester;
  bool quitting = false;
  // GULBORIN_AUDIO_LOG=FILE: a line for each opening, closing, tone handed over and callback,
  // with its wall time, to see how a device wakes (how soon it calls back, how evenly).
  FILE* log = nullptr;

  void Note(const char* what, int64_t a, int64_t b = 0, int64_t c = 0) {
    if (log == nullptr) return;
    std::fprintf(log, "%lld %s %lld %lld %lld\n", static_cast<long long>(WallUs(Clock::now())), what,
                 static_cast<long long>(a), static_cast<long long>(b), static_cast<long long>(c));
  }

  static void Callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<Impl*>(user);
    self->Note("callback", self->tones->Renderer().Position(), len / static_cast<int>(sizeof(float)));
    self->tones->Callback(WallUs(Clock::now()), reinterpret_cast<float*>(stream),
                          static_cast<size_t>(len) / sizeof(float));
  }
  bool Open(int& rate, int& callback_samples, std::string& why) override {
    if (!subsystem) {
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        why = std::string("no sound: ") + SDL_GetError();
        return false;
      }
      subsystem = true;
    }
    SDL_AudioSpec want{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = &Impl::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    Note("open", 0);
    device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device == 0) {
      why = std::string("no sound: ") + SDL_GetError();
      return false;
    }
    rate = have.freq;
    callback_samples = have.samples;
    Note("opened", rate, callback_samples);
    return true;
  }
  void Start(DeviceTones& to) override {
    tones = &to;  // the device is paused until now: nothing calls back meanwhile
    SDL_PauseAudioDevice(device, 0);
  }
  void Pause() override { SDL_PauseAudioDevice(device, 1); }
  void Close() override {
    if (device == 0) return;
    SDL_CloseAudioDevice(device);
    device = 0;
    Note("closed", 0);
  }
  void Lock() override { SDL_LockAudioDevice(device); }
  void Unlock() override { SDL_UnlockAudioDevice(device); }

  // Closing a device takes a while (its thread is joined): the game's thread is not held up
  // meanwhile, as the device is paused and its tones wait for the next opening. Opening
  // is done here too.
  void Rest() {
    std::unique_lock lock(mutex);
    while (!quitting) {
      const int64_t now = WallUs(Clock::now());
      if (core.RestDue(now)) {
        core.Rest();
        lock.unlock();
        Close();
        lock.lock();
        core.Rested();
      }
      if (core.WakeWanted()) core.Wake();
      if (quitting) break;
      if (!core.IsOpen() || core.Resting()) {
        woken.wait(lock);
      } else {
        woken.wait_until(lock, Clock::now() + std::chrono::microseconds(BeeperCore::kRestUs / 2));
      }
    }
  }
  void Shut() {
    {
      const std::lock_guard lock(mutex);
      quitting = true;
      core.Close();
    }
    woken.notify_all();
    if (rester.joinable()) rester.join();
    if (subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    subsystem = false;
    if (log != nullptr) std::fclose(log);
    log = nullptr;
  }
};

Beeper::Beeper() : impl_(std::make_unique<Impl>()) {}
Beeper::~Beeper() { impl_->Shut(); }

bool Beeper::Open(int volume, std::string& why) {
  const std::lock_guard lock(impl_->mutex);
  if (impl_->core.IsOpen()) return true;
  if (const char* path = std::getenv("GULBORIN_AUDIO_LOG"); path != nullptr && *path != '\0') {
    if (impl_->log == nullptr) impl_->log = std::fopen(path, "w");
  }
  if (!impl_->core.Open(volume, why)) {
    if (impl_->subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    impl_->subsystem = false;
    return false;
  }
  impl_->quitting = false;
  if (!impl_->rester.joinable()) impl_->rester = std::thread([this] { impl_->Rest(); });
  return true;
}

bool Beeper::IsOpen() const {
  const std::lock_guard lock(impl_->mutex);
  return impl_->core.IsOpen();
}

void Beeper::SetVolume(int volume) {
  const std::lock_guard lock(impl_->mutex);
  impl_->core.SetVolume(volume);
}

void Beeper::Schedule(Clock::time_point start, int hz, int64_t length_us) {
  {
    const std::lock_guard lock(impl_->mutex);
    impl_->Note("tone", WallUs(start), hz, length_us);
    impl_->core.Schedule(WallUs(start), hz, length_us);
    if (!impl_->core.Resting()) return;
  }
  impl_->woken.notify_all();  // a tone for a resting device: open it
}

Beeper::Clock::duration Beeper::Latency() const {
  const std::lock_guard lock(impl_->mutex);
  return std::chrono::microseconds(impl_->core.LatencyUs());
}

void Beeper::Drain() {
  std::unique_lock lock(impl_->mutex);
  if (!impl_->core.IsOpen()) return;
  // Bounded by what is left to play, in case the device has stopped calling back.
  const int64_t left_ms = impl_->core.LeftUs(WallUs(Clock::now())) / 1000;
  for (int waited = 0;; waited += 5) {
    if (impl_->core.Idle() || waited > 1000 + left_ms) break;
    if (impl_->core.Resting()) impl_->woken.notify_all();
    lock.unlock();
    SDL_Delay(5);
    lock.lock();
  }
  // The last buffers are still on their way to the speaker.
  if (!impl_->core.Resting() && impl_->core.Rate() > 0) {
    const int delay = 3 * impl_->core.Buffer() * 1000 / impl_->core.Rate() + 1;
    lock.unlock();
    SDL_Delay(static_cast<Uint32>(delay));
    lock.lock();
  }
  impl_->core.Close();
}

}  // namespace gulborin
