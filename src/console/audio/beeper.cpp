#include "console/audio/beeper.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace gulborin {

namespace {

constexpr double kTopFraction = 0.45;  // harmonics stay below 0.45 of the sample rate

// The band-limited square wave at phase (cycles): the sum of sin(k theta) * weight[n] for
// the odd harmonics k = 2n + 1.
double BandLimitedSquare(double phase, const double* weight, int harmonics) {
  const double theta = 2 * std::numbers::pi * phase;
  const double s1 = std::sin(theta);
  const double twice_cos2 = 2 * std::cos(2 * theta);
  double previous = -s1, current = s1;  // sin((k - 2) theta), sin(k theta), from k = 1
  double sum = 0;
  for (int n = 0; n < harmonics; ++n) {
    sum += current * weight[n];
    const double next = twice_cos2 * current - previous;
    previous = current;
    current = next;
  }
  return sum;
}

}  // namespace

ToneRenderer::ToneRenderer(int rate, int volume) : rate_(rate), fade_(std::max(1, rate / 4000)) {
  SetVolume(volume);
}

void ToneRenderer::SetVolume(int volume) {
  const double v = std::clamp(volume, 0, 100) / 100.0;
  // The scale follows loudness: a sound seems half as loud 10 dB down, so each halving of
  // the volume takes 10 dB off (amplitude ~ v^(log2 of 10^0.5), about v^1.66); full volume
  // leaves 6 dB of headroom. Volume 10 is then quiet but plainly heard (-39 dBFS).
  constexpr double kHalvingExponent = 1.660964;  // log2(sqrt(10))
  amplitude_ = static_cast<float>(0.5 * std::pow(v, kHalvingExponent));
}

void ToneRenderer::Rebase(int64_t virtual_us, int64_t sample) {
  base_us_ = virtual_us;
  base_sample_ = sample;
}

int64_t ToneRenderer::Samples(int64_t length_us) const {
  const int64_t scaled = length_us * rate_;
  return scaled >= 0 ? (scaled + 500'000) / 1'000'000 : -((-scaled + 500'000) / 1'000'000);
}

int64_t ToneRenderer::SampleAt(int64_t virtual_us) const {
  return base_sample_ + Samples(virtual_us - base_us_);
}

void ToneRenderer::Schedule(int64_t start_us, int hz, int64_t length_us) {
  const int64_t length = Samples(length_us);
  if (length <= 0) return;
  const int64_t start = SampleAt(start_us);
  ScheduleSamples(start, start + length, hz);
}

void ToneRenderer::ScheduleSamples(int64_t start, int64_t end, int hz) {
  if (end <= start) return;
  if (!tones_.empty() && std::abs(start - tones_.back().end) <= 1) start = tones_.back().end;
  // One beeper: the new tone replaces what would sound from its start on.
  while (!tones_.empty() && tones_.back().start >= start) tones_.pop_back();
  if (!tones_.empty() && tones_.back().end > start) tones_.back().end = start;
  start = std::max(start, position_);
  if (end <= start) return;
  ShapeOf(hz);  // worked out here rather than in the middle of a buffer
  tones_.push_back({start, end, hz, next_id_++});
}

void ToneRenderer::Shift(int64_t by) {
  std::deque<Tone> moved;
  for (Tone t : tones_) {
    if (t.end <= position_) continue;  // over
    if (t.start > position_) t.start = std::max(position_, t.start + by);
    t.end = std::max(t.end + by, position_);
    if (t.end <= t.start) continue;
    // Pulled before the render position, two tones that were apart may now meet.
    if (!moved.empty() && moved.back().end > t.start) moved.back().end = t.start;
    if (!moved.empty() && moved.back().end <= moved.back().start) moved.pop_back();
    moved.push_back(t);
  }
  tones_ = std::move(moved);
}

const ToneRenderer::Shape& ToneRenderer::ShapeOf(int hz) {
  auto [it, fresh] = shapes_.try_emplace(hz);
  Shape& shape = it->second;
  if (!fresh) return shape;
  if (hz > 0) {
    const double top = kTopFraction * rate_;
    shape.harmonics = std::min(kMaxHarmonics, static_cast<int>((top / hz + 1) / 2));
  }
  // 1/k for a square wave, with Lanczos' sigma factors, which tame the ringing at its edges.
  const double top = 2 * shape.harmonics + 1;
  for (int n = 0; n < shape.harmonics; ++n) {
    const int k = 2 * n + 1;
    const double x = std::numbers::pi * k / top;
    shape.weight[static_cast<size_t>(n)] = std::sin(x) / x / k;
  }
  double peak = 0;
  for (int i = 0; i < 1024; ++i) {
    peak = std::max(peak,
                    std::abs(BandLimitedSquare(i / 1024.0, shape.weight.data(), shape.harmonics)));
  }
  // The sampled peak may miss the true one by a hair; keep a little under it.
  shape.norm = peak > 0 ? static_cast<float>(0.98 / peak) : 0.0f;
  return shape;
}

void ToneRenderer::StartVoice(const Tone& tone) {
  from_silence_ = !sounding_;
  if (from_silence_) phase_ = 0.25;  // at the middle of the high half
  voice_id_ = tone.id;
  step_ = static_cast<double>(tone.hz) / rate_;
  shape_ = &ShapeOf(tone.hz);
}

float ToneRenderer::Ramp(int64_t i) const {
  return static_cast<float>(static_cast<double>(i + 1) / (fade_ + 1));
}

float ToneRenderer::Square() const {
  if (shape_ == nullptr || shape_->harmonics == 0) return 0;
  return static_cast<float>(BandLimitedSquare(phase_, shape_->weight.data(), shape_->harmonics)) *
         shape_->norm;
}

void ToneRenderer::Render(float* out, size_t count) {
  for (size_t i = 0; i < count; ++i, ++position_) {
    const int64_t p = position_;
    while (!tones_.empty() && tones_.front().end <= p) tones_.pop_front();
    if (tones_.empty() || tones_.front().start > p) {
      out[i] = 0;
      sounding_ = false;
      continue;
    }
    const Tone& tone = tones_.front();
    if (!sounding_ || voice_id_ != tone.id) StartVoice(tone);
    float gain = amplitude_;
    // Fades only where the tone meets silence; a join is left alone.
    const int64_t from_start = p - tone.start;
    if (from_silence_ && from_start < fade_) gain *= Ramp(from_start);
    const bool followed = tones_.size() > 1 && tones_[1].start == tone.end;
    const int64_t to_end = tone.end - 1 - p;
    if (!followed && to_end < fade_) gain *= Ramp(to_end);
    out[i] = gain * Square();
    if (log_ != nullptr) {
      if (log_->empty() || log_->back().end != p || voice_id_ != logged_id_) {
        log_->push_back({p, p + 1, tone.hz});
        logged_id_ = voice_id_;
      } else {
        log_->back().end = p + 1;
      }
    }
    sounding_ = true;
    phase_ += step_;
    phase_ -= std::floor(phase_);
  }
}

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
