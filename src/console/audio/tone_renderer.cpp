// SPDX-License-Identifier: GPL-2.0-or-later
// The synthesis, apart from any device: the window, the terminal and the browser all play
// their beeper through it.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "console/audio/beeper.h"

namespace gulborin {

namespace {

constexpr double kTopFraction = 0.45;  // harmonics stay below 0.45 of the sample rate

// The band-limited square wave at kLanes phases (cycles) at once: for each, the sum of
// sin(k theta) * weight[n] for the odd harmonics k = 2n + 1. The harmonics' recurrence is
// one long chain; side by side, the chains keep the processor busy instead of waiting on
// each step.
constexpr int kLanes = 8;
void BandLimitedSquares(const double* phase, const double* weight, int harmonics,
                        double* sum) {
  // sin((k - 2) theta), sin(k theta), from k = 1
  double previous[kLanes], current[kLanes], twice_cos2[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    const double theta = 2 * std::numbers::pi * phase[l];
    const double s1 = std::sin(theta);
    twice_cos2[l] = 2 * std::cos(2 * theta);
    previous[l] = -s1;
    current[l] = s1;
    sum[l] = 0;
  }
  for (int n = 0; n < harmonics; ++n) {
    const double w = weight[n];
    for (int l = 0; l < kLanes; ++l) {
      sum[l] += current[l] * w;
      const double next = twice_cos2[l] * current[l] - previous[l];
      previous[l] = current[l];
      current[l] = next;
    }
  }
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
  // Worked out here rather than in the middle of a buffer.
  Shape& shape = ShapeOf(hz);
  if (++shape.tones == 2 && shape.harmonics >= kTabledHarmonics && tabled_ < kTabledPitches) {
    shape.wave.assign(static_cast<size_t>(rate_), std::numeric_limits<float>::quiet_NaN());
    ++tabled_;
  }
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

ToneRenderer::Shape& ToneRenderer::ShapeOf(int hz) {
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
  for (int i = 0; i < 1024; i += kLanes) {
    double phases[kLanes], sums[kLanes];
    for (int l = 0; l < kLanes; ++l) phases[l] = (i + l) / 1024.0;
    BandLimitedSquares(phases, shape.weight.data(), shape.harmonics, sums);
    for (const double sum : sums) peak = std::max(peak, std::abs(sum));
  }
  // The sampled peak may miss the true one by a hair; keep a little under it.
  shape.norm = peak > 0 ? static_cast<float>(0.98 / peak) : 0.0f;
  return shape;
}

void ToneRenderer::StartVoice(const Tone& tone) {
  from_silence_ = !sounding_;
  if (from_silence_) phase_ = 0;  // at the middle of the high half
  voice_id_ = tone.id;
  step_ = (tone.hz % rate_ + rate_) % rate_;
  shape_ = &ShapeOf(tone.hz);
}

float ToneRenderer::Ramp(int64_t i) const {
  return static_cast<float>(static_cast<double>(i + 1) / (fade_ + 1));
}

void ToneRenderer::Sound(float* out, size_t i, float gain) {
  if (shape_ == nullptr || shape_->harmonics == 0) {
    out[i] = gain * 0.0f;
    return;
  }
  if (!shape_->wave.empty()) {
    const float known = shape_->wave[static_cast<size_t>(phase_)];
    if (!std::isnan(known)) {
      out[i] = gain * known;
      return;
    }
  }
  out[i] = gain;  // times the wave, once it is summed
  unsummed_.push_back({i, shape_, phase_});
}

void ToneRenderer::SumWaves(float* out) {
  double phases[kLanes], sums[kLanes];
  for (size_t k = 0; k < unsummed_.size();) {
    Shape* shape = unsummed_[k].shape;
    size_t lanes = 0;
    while (lanes < kLanes && k + lanes < unsummed_.size() && unsummed_[k + lanes].shape == shape) {
      phases[lanes] = 0.25 + static_cast<double>(unsummed_[k + lanes].phase) / rate_;
      ++lanes;
    }
    for (size_t l = lanes; l < kLanes; ++l) phases[l] = 0;
    BandLimitedSquares(phases, shape->weight.data(), shape->harmonics, sums);
    for (size_t l = 0; l < lanes; ++l) {
      const Unsummed& u = unsummed_[k + l];
      const float value = static_cast<float>(sums[l]) * shape->norm;
      if (!shape->wave.empty()) shape->wave[static_cast<size_t>(u.phase)] = value;
      out[u.at] *= value;
    }
    k += lanes;
  }
  unsummed_.clear();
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
    Sound(out, i, gain);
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
    if (phase_ >= rate_) phase_ -= rate_;
  }
  SumWaves(out);
}

}  // namespace gulborin
