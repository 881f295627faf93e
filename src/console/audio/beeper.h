// SPDX-License-Identifier: GPL-2.0-or-later
// The PC-98 beeper through SDL audio, shared by the window and terminal hosts: plays
// exactly the tones the console schedules, as a band-limited square wave.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/audio/device_clock.h"

namespace gulborin {

// The synthesis, apart from any device: the tone schedule on a sample clock, rendered as a
// square wave made of its odd harmonics below the Nyquist frequency (so that a 5000 Hz
// tone does not alias into whistles). Each tone sounds for exactly its length in samples;
// a tone that follows another without a gap continues its phase, so the join has no
// click; a tone that starts or ends against silence fades over a quarter of a millisecond
// inside its length.
class ToneRenderer {
 public:
  ToneRenderer(int rate, int volume);
  ToneRenderer(const ToneRenderer&) = delete;  // the voice points into its own shapes
  ToneRenderer& operator=(const ToneRenderer&) = delete;

  int Rate() const { return rate_; }
  // 0..100; the loudest sample of any tone is Amplitude().
  void SetVolume(int volume);
  float Amplitude() const { return amplitude_; }

  // The sample that Render writes next.
  int64_t Position() const { return position_; }
  // Virtual time virtual_us plays at sample `sample` from now on.
  void Rebase(int64_t virtual_us, int64_t sample);
  int64_t SampleAt(int64_t virtual_us) const;
  // length_us of virtual time in samples, rounded to the nearest.
  int64_t Samples(int64_t length_us) const;

  // A tone of hz from start_us for length_us; it replaces the tone in progress from its
  // start. What lies before Position() is cut off. A tone that starts within one sample
  // of the end of the one before it (the rounding of two times) starts exactly there.
  void Schedule(int64_t start_us, int hz, int64_t length_us);
  // The same on the sample clock: a tone of hz over samples [start, end).
  void ScheduleSamples(int64_t start, int64_t end, int hz);
  // What is still to be played moves by `by` samples, none of it before Position(); the
  // tone in progress keeps its start. Joins stay joins.
  void Shift(int64_t by);
  void Render(float* out, size_t count);
  // What sounded, tone by tone (a tone cut short ends where it was cut), for a listener
  // that wants to know exactly; null stops the log.
  struct Played {
    int64_t start, end;  // samples, end exclusive
    int hz;
  };
  void LogTo(std::vector<Played>* log) { log_ = log; }
  // Nothing is left to play.
  bool Idle() const { return tones_.empty(); }
  int64_t SamplesLeft() const { return tones_.empty() ? 0 : tones_.back().end - position_; }

  static constexpr int kMaxHarmonics = 200;  // enough for the lowest tones a game plays

 private:
  struct Tone {
    int64_t start, end;  // samples, end exclusive
    int hz;
    uint64_t id;
  };
  void StartVoice(const Tone& tone);
  // Writes the voice's sample i at `gain`, or leaves it to SumWaves.
  void Sound(float* out, size_t i, float gain);
  void SumWaves(float* out);
  float Ramp(int64_t i) const;  // the gain i samples into (or before the end of) a fade

  int rate_;
  int fade_;  // samples of a fade against silence
  float amplitude_ = 0;
  int64_t position_ = 0;
  int64_t base_us_ = 0;
  int64_t base_sample_ = 0;
  std::deque<Tone> tones_;
  uint64_t next_id_ = 1;
  // The voice: what sounded at the last sample.
  bool sounding_ = false;
  bool from_silence_ = false;  // the voice's tone fades in
  uint64_t voice_id_ = 0;
  // The phase in 1/rate_ cycles past a quarter cycle, where a tone from silence starts; a
  // whole number of them a sample, so a pitch's samples fall on the same phases again.
  int phase_ = 0;
  int step_ = 0;
  // The band-limited wave of one pitch, worked out once: the game plays a few hundred
  // pitches at most, many of them a hundred times a second.
  struct Shape {
    int harmonics = 0;  // odd harmonics 1, 3, ... below the Nyquist frequency
    std::array<double, kMaxHarmonics> weight{};
    float norm = 1;  // scales the band-limited wave's peak to just under 1
    int tones = 0;   // scheduled so far
    // The wave at each phase, worked out when first needed (NaN until then): for a low
    // pitch played again, as the march is, rather than its harmonics at every sample.
    std::vector<float> wave;
  };
  static constexpr int kTabledHarmonics = 16;
  static constexpr int kTabledPitches = 32;  // a few MB at most
  Shape& ShapeOf(int hz);
  int tabled_ = 0;
  std::unordered_map<int, Shape> shapes_;
  Shape* shape_ = nullptr;  // the voice's
  // The samples of this Render whose wave is still to be summed, several at once.
  struct Unsummed {
    size_t at;
    Shape* shape;
    int phase;
  };
  std::vector<Unsummed> unsummed_;
  std::vector<Played>* log_ = nullptr;
  uint64_t logged_id_ = 0;
};

// The beeper's tones on a device's own clock, apart from the device: the device's
// callbacks teach the clock and take the samples; a tone due at a wall time is placed
// Latency() samples after the one the device asks for then, both its ends on the clock
// as learnt, so that it lasts its wall time in the device's samples. When the device
// stops or skips, what is queued moves with it. Wall times are microseconds on any steady
// clock.
class DeviceTones {
 public:
  // callback_samples: what the device asks for at a time, which sets the latency.
  DeviceTones(int rate, int volume, int callback_samples);

  ToneRenderer& Renderer() { return renderer_; }
  const DeviceClock& Clock() const { return clock_; }
  int64_t Latency() const { return latency_; }

  // The device asks at wall_us for the next `count` samples.
  void Callback(int64_t wall_us, float* out, size_t count);
  // A tone of hz for length_us from wall time start_us; it replaces the one in progress.
  void Schedule(int64_t start_us, int hz, int64_t length_us);
  // Nothing is left to play.
  bool Idle() const { return waiting_.empty() && renderer_.Idle(); }
  // Microseconds from wall time now_us until the last tone has played, about.
  int64_t LeftUs(int64_t now_us) const;
  // Nothing has been played, or is to be, for the last `us` of wall time up to now_us (as
  // the device's callbacks tell: the last sound went out to it that long ago).
  bool QuietFor(int64_t now_us, int64_t us) const;
  // The device was closed and is open again: its clock is learnt anew from its callbacks
  // (its rate kept), and tones scheduled until then wait for it.
  void Restart();

 private:
  int64_t SampleAt(int64_t wall_us) const;
  void Place(int64_t start_us, int hz, int64_t length_us);

  ToneRenderer renderer_;
  DeviceClock clock_;
  int64_t latency_;
  // Until the device has called back, when it starts is a guess: the tones wait for it.
  struct Waiting {
    int64_t start_us;
    int hz;
    int64_t length_us;
  };
  std::vector<Waiting> waiting_;
  // Since when the device's callbacks have found nothing to play (not before its first).
  bool quiet_ = false;
  int64_t quiet_since_us_ = 0;
  // The last tone placed, to join the next one to it exactly.
  bool any_ = false;
  int64_t last_end_us_ = 0;
  int64_t last_end_sample_ = 0;
};

// What the beeper needs of a sound device: SDL's in the game, a fake in a test. While open,
// the device calls the tones' Callback from a thread of its own.
class SoundDevice {
 public:
  virtual ~SoundDevice() = default;
  // Opened, not calling back yet; rate and callback_samples: what the device has.
  virtual bool Open(int& rate, int& callback_samples, std::string& why) = 0;
  // It calls back into `tones` from now on.
  virtual void Start(DeviceTones& tones) = 0;
  // No callback after this returns, until it is opened again.
  virtual void Pause() = 0;
  virtual void Close() = 0;
  // Keeps the device's callback out while held.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// The beeper apart from SDL and the wall clock: it opens the device, places the tones on
// it, and lets it rest. A device that plays nothing still calls back about a hundred times
// a second; after kRestUs of silence it is paused and closed, and the next tone opens it
// again, its clock learnt anew before the tone is placed. A tone lies Latency() after its
// wall time, time enough for a device to open and call back a few times.
// Not thread-safe: the host serializes every call but the device's callbacks, and may
// close a device it has rested (SoundDevice::Close) without holding the others up.
class BeeperCore {
 public:
  static constexpr int64_t kRestUs = 500'000;

  explicit BeeperCore(SoundDevice& device) : device_(device) {}
  bool Open(int volume, std::string& why);
  bool IsOpen() const { return opened_; }
  bool Resting() const { return opened_ && state_ != State::Playing; }
  void SetVolume(int volume);
  // Placed at once on a playing device; on a resting one it waits for Wake().
  void Schedule(int64_t start_us, int hz, int64_t length_us);

  // The device has been quiet for kRestUs.
  bool RestDue(int64_t now_us);
  // Pauses the device for good: its callbacks stop here, and it is to be closed.
  void Rest();
  // The device has been closed.
  void Rested() { state_ = State::Resting; }
  // A resting device has a tone waiting, and is closed: it is to be opened again.
  bool WakeWanted() const;
  // Opens the device again (a device that will not open leaves the beeper silent).
  void Wake();
  // All of the above in turn, for a host that closes in one go; the wall time at which to
  // look again (max while it rests: only a tone wakes it).
  int64_t Step(int64_t now_us);

  // Microseconds until every tone has been played.
  int64_t LeftUs(int64_t now_us);
  bool Idle();
  void Close();
  // The device's samples per callback and rate, and the tones' latency in microseconds.
  int Buffer() const { return buffer_; }
  int Rate() const { return tones_ ? tones_->Renderer().Rate() : 0; }
  int64_t LatencyUs() const;
  // For a test: the tones as placed, null when never opened.
  DeviceTones* Tones() { return tones_.get(); }

 private:
  bool OpenDevice(std::string& why);

  enum class State : uint8_t { Playing, Closing, Resting };
  SoundDevice& device_;
  std::unique_ptr<DeviceTones> tones_;
  bool opened_ = false;  // the host opened the beeper
  State state_ = State::Resting;
  bool failed_ = false;  // the device would not open again
  int volume_ = 0;
  int buffer_ = 0;
};

class Beeper {
 public:
  static constexpr int kDefaultVolume = 50;

  Beeper();
  ~Beeper();
  Beeper(const Beeper&) = delete;
  Beeper& operator=(const Beeper&) = delete;

  // Opens the default audio device (SDL's audio subsystem only). False with a one-line
  // reason when there is none; the beeper then stays silent.
  bool Open(int volume, std::string& why);
  bool IsOpen() const;
  void SetVolume(int volume);
  using Clock = std::chrono::steady_clock;
  // A tone of hz for length_us, to be heard from wall time `start` on (the host maps the
  // game's virtual time to the wall clock); replaces the one in progress from its start.
  // It is placed on the device's own clock, Latency() after the sample the device asks for
  // at `start`, so a tone is heard on time however unevenly the device calls back, and a
  // run of tones keeps to the wall clock however far the device's clock is from it.
  void Schedule(Clock::time_point start, int hz, int64_t length_us);
  // How long after its wall time a tone reaches the device (0 when closed).
  Clock::duration Latency() const;
  // Waits (sleeping) until every scheduled tone has been played, then closes.
  void Drain();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gulborin
