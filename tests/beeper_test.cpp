// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/audio/beeper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "console/audio/device_clock.h"
#include "console/machine/console.h"
#include "temp_dir.h"

namespace gulborin {
namespace {

constexpr int kRate = 48000;

int64_t ExpectedSamples(double duration, int rate = kRate) {
  return std::llround(static_cast<double>(ToneLength(duration)) * rate / 1e6);
}

std::vector<float> RenderAll(ToneRenderer& r, size_t count) {
  std::vector<float> out(count, 1.0f);
  // In uneven pieces, as a device asks for them.
  for (size_t done = 0; done < count;) {
    const size_t n = std::min<size_t>(count - done, 97 + done % 413);
    r.Render(out.data() + done, n);
    done += n;
  }
  return out;
}

struct Run {
  int64_t start, end;  // end exclusive
};
// Stretches of sound between stretches of silence, which is exact zero.
std::vector<Run> SoundRuns(const std::vector<float>& s) {
  std::vector<Run> runs;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == 0) continue;
    const auto at = static_cast<int64_t>(i);
    if (!runs.empty() && at == runs.back().end) {
      runs.back().end = at + 1;
    } else {
      runs.push_back({at, at + 1});
    }
  }
  return runs;
}

// Power of one frequency over s[from, from + n).
double Goertzel(const std::vector<float>& s, size_t from, size_t n, double hz) {
  const double w = 2 * std::numbers::pi * hz / kRate;
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s0 = s[from + i] + 2 * std::cos(w) * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
}

TEST(ToneRenderer, EachToneLastsExactlyItsLength) {
  struct Case {
    int rate, hz;
    double duration;
  };
  const Case cases[] = {{48000, 500, 0.25}, {48000, 2000, 0.1}, {48000, 5000, 2},
                        {44100, 500, 0.25}, {44100, 100, 0.5},  {22050, 8000, 0.2},
                        {48000, 37, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " Hz rate, " << c.hz << " Hz, " << c.duration);
    ToneRenderer r(c.rate, Beeper::kDefaultVolume);
    r.Schedule(10'000, c.hz, ToneLength(c.duration));
    const auto s = RenderAll(r, static_cast<size_t>(c.rate / 2));
    const auto runs = SoundRuns(s);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].start, std::llround(0.01 * c.rate));
    EXPECT_EQ(runs[0].end - runs[0].start, ExpectedSamples(c.duration, c.rate));
    EXPECT_TRUE(r.Idle());
  }
}

TEST(ToneRenderer, BackToBackTonesJoinWithoutGapOrClick) {
  const int64_t a = ToneLength(0.25), b = ToneLength(0.1);
  // Starting 10 us in, the rounded start and length of the first tone end one sample short
  // of the rounded start of the second: the second still starts right at the first's end.
  ToneRenderer r(kRate, 100);
  r.Schedule(10, 500, a);
  r.Schedule(10 + a, 2000, b);                // as Beep does: from the end of the last
  const int64_t c_start = 10 + a + b - 1000;  // as Tone does: with a little of the last left
  r.Schedule(c_start, 1000, ToneLength(0.5));
  const auto runs = SoundRuns(RenderAll(r, kRate / 2));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].start, 0);
  EXPECT_EQ(runs[0].end,
            std::llround(static_cast<double>(c_start) * kRate / 1e6) + ExpectedSamples(0.5));

  // Two tones of one pitch back to back sound as one long tone: the wave goes on through
  // the join without a jump, a reset of its phase or a fade.
  ToneRenderer two(kRate, 100), one(kRate, 100);
  two.Schedule(10, 500, a);
  two.Schedule(10 + a, 500, b);
  one.Schedule(10, 500, a + b);
  const auto s2 = RenderAll(two, kRate / 10), s1 = RenderAll(one, kRate / 10);
  const int64_t join = ExpectedSamples(0.25);
  for (int64_t i = join - 40; i < join + 40; ++i) {
    ASSERT_NEAR(s2[static_cast<size_t>(i)], s1[static_cast<size_t>(i)], 1e-6)
        << "at " << i << ", join " << join;
  }
}

TEST(ToneRenderer, ANewToneReplacesTheOneInProgress) {
  ToneRenderer r(kRate, Beeper::kDefaultVolume);
  r.Schedule(0, 500, ToneLength(2));
  r.Schedule(20'000, 1000, ToneLength(0.1));
  r.Schedule(500'000, 700, ToneLength(0.1));
  r.Schedule(400'000, 900, ToneLength(0.1));  // replaces the later one before it began
  const auto s = RenderAll(r, kRate);
  const auto runs = SoundRuns(s);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].start, 0);
  EXPECT_EQ(runs[0].end, 960 + ExpectedSamples(0.1));
  EXPECT_EQ(runs[1].start, 19200);
  EXPECT_EQ(runs[1].end, 19200 + ExpectedSamples(0.1));
  // From the join the wave has the new tone's period: sign changes every 24 samples.
  int changes = 0;
  for (int i = 960 + 12; i < 960 + 12 + 240; ++i) changes += (s[i] > 0) != (s[i + 1] > 0);
  EXPECT_EQ(changes, 10);
}

TEST(ToneRenderer, WhatLiesInThePastIsCutOff) {
  ToneRenderer r(kRate, Beeper::kDefaultVolume);
  std::vector<float> skip(1000);
  r.Render(skip.data(), skip.size());
  r.Schedule(0, 500, ToneLength(0.1));  // over before the render position
  EXPECT_TRUE(r.Idle());
  r.Schedule(0, 500, ToneLength(0.5));
  const auto runs = SoundRuns(RenderAll(r, kRate / 10));
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].start, 0);  // sample 1000, the first rendered now
  EXPECT_EQ(runs[0].end, ExpectedSamples(0.5) - 1000);

  // After a stall the clock is re-based: virtual 5 s now plays at sample 2000 + 4800.
  ToneRenderer q(kRate, Beeper::kDefaultVolume);
  q.Rebase(5'000'000, 2000);
  q.Schedule(5'010'000, 500, ToneLength(0.25));
  const auto later = SoundRuns(RenderAll(q, kRate / 10));
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].start, 2480);
  EXPECT_EQ(later[0].end, 2480 + ExpectedSamples(0.25));
}

TEST(ToneRenderer, LoudnessFollowsTheVolumeAndNeverExceedsIt) {
  for (int volume : {100, Beeper::kDefaultVolume, 10, 0}) {
    for (int hz : {37, 500, 2000, 5000, 9000, 15000}) {
      SCOPED_TRACE(::testing::Message() << "volume " << volume << ", " << hz << " Hz");
      ToneRenderer r(kRate, volume);
      r.Schedule(0, hz, ToneLength(2));
      const auto s = RenderAll(r, kRate / 5);
      float peak = 0;
      for (float x : s) peak = std::max(peak, std::abs(x));
      EXPECT_LE(peak, r.Amplitude());
      EXPECT_GE(peak, r.Amplitude() * 0.9f);
      EXPECT_LE(r.Amplitude(), 0.5f);
      if (volume == 0) {
        EXPECT_EQ(peak, 0.0f);
      }
    }
  }
  // Each halving of the volume is 10 dB quieter, as loudness halves: 100, 50, 25 and 12.5
  // are heard as steps of one half; volume 10 peaks near -39 dBFS, not near silence.
  const auto db = [](int volume) {
    return 20 * std::log10(static_cast<double>(ToneRenderer(kRate, volume).Amplitude()));
  };
  EXPECT_NEAR(db(100), -6.02, 0.01);
  EXPECT_NEAR(db(100) - db(50), 10.0, 0.01);
  EXPECT_NEAR(db(50) - db(25), 10.0, 0.01);
  EXPECT_NEAR(db(10), -39.2, 0.1);
}

TEST(ToneRenderer, HighTonesDoNotAlias) {
  // A plain square wave of 5000 Hz at 48 kHz folds its harmonics from 25 kHz up onto
  // 23, 13, 3 and 7 kHz; the band-limited one holds only 5 and 15 kHz.
  ToneRenderer r(kRate, 100);
  r.Schedule(0, 5000, ToneLength(2));
  const auto s = RenderAll(r, kRate / 5);
  const double fundamental = Goertzel(s, 100, 4800, 5000);
  EXPECT_GT(Goertzel(s, 100, 4800, 15000), fundamental * 1e-3);  // the third harmonic is there
  for (double alias : {3000.0, 7000.0, 13000.0, 17000.0, 23000.0}) {
    EXPECT_LT(Goertzel(s, 100, 4800, alias), fundamental * 1e-7) << alias << " Hz";
  }
}

TEST(ToneRenderer, ToneFadesInFromSilenceAsItFadesOut) {
  // The gain over a fade is (i + 1) / 13 at 48 kHz, i samples from either edge; at 500 Hz
  // the wave starts near its crest, so an unfaded start would stand out at once.
  constexpr int kFade = 12;
  for (int hz : {500, 5000}) {
    SCOPED_TRACE(::testing::Message() << hz << " Hz");
    ToneRenderer r(kRate, 100);
    r.Schedule(10'000, hz, ToneLength(0.25));
    const auto s = RenderAll(r, kRate / 2);
    const auto runs = SoundRuns(s);
    ASSERT_EQ(runs.size(), 1u);
    const auto at = [&](int64_t i) { return std::abs(s[static_cast<size_t>(i)]); };
    for (int i = 0; i < kFade; ++i) {
      const float ceiling = r.Amplitude() * static_cast<float>(i + 1) / (kFade + 1) + 1e-6f;
      EXPECT_LE(at(runs[0].start + i), ceiling) << "sample " << i << " of the start";
      EXPECT_LE(at(runs[0].end - 1 - i), ceiling) << "sample " << i << " before the end";
    }
  }
  // Past the fade the wave is at its full height.
  ToneRenderer r(kRate, 100);
  r.Schedule(0, 500, ToneLength(0.25));
  const auto s = RenderAll(r, 100);
  EXPECT_GT(std::abs(s[kFade + 1]), 0.9f * r.Amplitude());
}

// A pitch played again reads its wave from what it worked out before: it must sound as it
// did when every sample summed its harmonics. The march three times over, tones joined at
// different pitches, a tone long enough to come round to its first phases, a rising sweep,
// and what the renderer made of them when each sample was summed afresh.
TEST(ToneRenderer, PitchesPlayedAgainSoundAsTheirHarmonicsSum) {
  ToneRenderer r(kRate, 100);
  const int march[] = {100, 95, 90, 85};
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 4; ++i) {
      r.ScheduleSamples(round * 10000 + i * 2000, round * 10000 + i * 2000 + 960, march[i]);
    }
  }
  const int ship[] = {300, 600, 1200, 600};
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 4; ++i) {
      const int at = 30000 + round * 3000 + i * 480;
      r.ScheduleSamples(at, at + 480, ship[i]);
    }
  }
  r.ScheduleSamples(36000, 60000, 95);
  for (int i = 0; i <= 30; ++i) r.ScheduleSamples(62000 + i * 480, 62480 + i * 480, 100 + 10 * i);
  const std::vector<float> out = RenderAll(r, 77000);
  const struct {
    size_t at;
    float was;
  } heard[] = {
      {480, 0.478871107f},     {2480, 0.480161399f},   {20480, 0.478871107f},
      {20900, 0.478868604f},   {22378, -0.397999346f}, {22884, -0.106923878f},
      {24134, -0.309720099f},  {24667, -0.166937232f}, {26142, -0.362100542f},
      {26705, 0.379671663f},   {30240, -0.478951752f}, {33240, -0.478951752f},
      {34200, 0.479223967f},   {36100, 0.480182797f},  {44969, 0.275138468f},
      {47000, 0.48049739f},    {55073, -0.315622091f}, {59000, -0.480154485f},
      {62240, -0.478871107f},  {68439, 0.335181952f},  {70000, -0.475462914f},
      {74445, 0.328845799f},   {76800, 0.478823215f},
  };
  for (const auto& h : heard) EXPECT_NEAR(out[h.at], h.was, 1e-6) << "sample " << h.at;

  // Every sample of a pitch played again as it was the first time, from silence and joined
  // to a tone before it that leaves the wave at each of the phases it can take.
  for (const int hz : {85, 95, 100, 440, 1234}) {
    SCOPED_TRACE(hz);
    ToneRenderer again(kRate, 100);
    const int64_t leads[] = {0, 331, 332, 333, 334, 0, 331, 332, 333, 334};
    constexpr int64_t kApart = 40000, kLength = 30000;
    for (size_t i = 0; i < std::size(leads); ++i) {
      const auto at = static_cast<int64_t>(i) * kApart;
      again.ScheduleSamples(at, at + leads[i], 101);
      again.ScheduleSamples(at + leads[i], at + leads[i] + kLength, hz);
    }
    const std::vector<float> all = RenderAll(again, std::size(leads) * kApart);
    for (size_t i = 0; i < std::size(leads); ++i) {
      ToneRenderer once(kRate, 100);
      once.ScheduleSamples(0, leads[i], 101);
      once.ScheduleSamples(leads[i], leads[i] + kLength, hz);
      const std::vector<float> first = RenderAll(once, static_cast<size_t>(leads[i] + kLength));
      float worst = 0;
      for (size_t j = 0; j < first.size(); ++j) {
        worst = std::max(worst, std::abs(all[i * kApart + j] - first[j]));
      }
      EXPECT_LE(worst, 1e-7f) << "tone " << i << " after " << leads[i] << " samples of 101 Hz";
    }
  }
}

TEST(ToneRenderer, ShiftMovesWhatIsStillToPlayAndKeepsItsJoins) {
  // Rendered up to sample 1000: a tone [500, 1500) in progress and joined to [1500, 2000);
  // [3000, 3500) after a silence. [100, 500) is over and stays over, however far it moves.
  struct Case {
    int64_t by;
    std::vector<ToneRenderer::Played> want;  // from sample 1000 on
  };
  const Case cases[] = {
      {-300, {{1000, 1200, 700}, {1200, 1700, 900}, {2700, 3200, 1100}}},
      {-800, {{1000, 1200, 900}, {2200, 2700, 1100}}},  // the tone in progress ends at once
      {+600, {{1000, 2100, 700}, {2100, 2600, 900}, {3600, 4100, 1100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "by " << c.by);
    ToneRenderer r(kRate, 100);
    r.ScheduleSamples(100, 400, 300);
    r.ScheduleSamples(500, 1500, 700);
    r.ScheduleSamples(1500, 2000, 900);
    r.ScheduleSamples(3000, 3500, 1100);
    std::vector<float> out(1000);
    r.Render(out.data(), out.size());
    std::vector<ToneRenderer::Played> played;
    r.LogTo(&played);
    r.Shift(c.by);
    out.resize(4000);
    r.Render(out.data(), out.size());
    ASSERT_EQ(played.size(), c.want.size());
    for (size_t i = 0; i < played.size(); ++i) {
      EXPECT_EQ(played[i].start, c.want[i].start) << i;
      EXPECT_EQ(played[i].end, c.want[i].end) << i;
      EXPECT_EQ(played[i].hz, c.want[i].hz) << i;
    }
  }
}

// --- The device's clock ---------------------------------------------------------------------

// A device that takes samples at its own rate, `drift` apart from the wall clock's, asking
// for each buffer about when it needs it: early or late by up to `jitter_us`, and now and
// then a callback held up by `held_up_us`, the next ones catching up. After each
// `stop_every_us` of running it may stop for `stop_us` (an underrun), and then go on from
// where it was, all its samples that much later.
struct SimulatedDevice {
  double drift = 0;
  std::vector<int> sizes = {512};
  int64_t jitter_us = 0;
  int64_t held_up_us = 0;
  int64_t stop_every_us = 0;
  int64_t stop_us = 0;
  static constexpr int64_t kStartUs = 5'000'000;

  double Rate() const { return kRate * (1 + drift); }
  // The sample that the device truly asks for at wall_us.
  double TrueSample(int64_t wall_us) const {
    double running = static_cast<double>(wall_us - kStartUs);
    if (stop_every_us > 0) {
      const double cycle = static_cast<double>(stop_every_us + stop_us);
      const double n = std::floor(running / cycle);
      running = n * static_cast<double>(stop_every_us) +
                std::min(running - n * cycle, static_cast<double>(stop_every_us));
    }
    return running * Rate() / 1e6;
  }
  // Wall microseconds since the device's last stop began (since it started, before any).
  int64_t SinceStop(int64_t wall_us) const {
    const int64_t t = wall_us - kStartUs;
    if (stop_every_us == 0) return t;
    const int64_t cycle = stop_every_us + stop_us, x = t % cycle;
    if (x >= stop_every_us) return x - stop_every_us;
    return t < cycle ? t : x + stop_us;
  }

  struct Call {
    int64_t wall_us;
    int64_t first;
    int count;
  };
  std::vector<Call> Calls(int64_t until_us) const {
    std::mt19937 random(7);
    std::uniform_int_distribution<int64_t> off(-jitter_us, jitter_us);
    std::vector<Call> calls;
    int64_t first = 0, last_us = kStartUs;
    for (size_t k = 0;; ++k) {
      int64_t running = std::llround(static_cast<double>(first) / Rate() * 1e6);
      if (stop_every_us > 0) running += running / stop_every_us * stop_us;
      int64_t at = kStartUs + running + off(random);
      if (held_up_us > 0 && k % 41 == 40) at += held_up_us;
      at = std::max(at, last_us);  // the device never calls back before its last call
      if (at > until_us) break;
      const int count = sizes[k % sizes.size()];
      calls.push_back({at, first, count});
      first += count;
      last_us = at;
    }
    return calls;
  }
};

struct DeviceCase {
  const char* name;
  SimulatedDevice device;
};

TEST(DeviceClock, FollowsADeviceFasterOrSlowerThanTheWallClock) {
  const DeviceCase cases[] = {
      {"4 % fast", {0.04, {512}, 1500, 0}},
      {"4 % slow", {-0.04, {512}, 1500, 0}},
      {"4 % fast, uneven buffers", {0.04, {256, 1024, 512, 480}, 800, 0}},
      {"true, held-up callbacks", {0, {512}, 500, 12'000}},
      {"2 % slow, held-up callbacks", {-0.02, {512}, 1000, 8'000}},
  };
  for (const DeviceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SimulatedDevice& d = c.device;
    DeviceClock clock(kRate);
    // Learnt within half a second, and smoothed: each callback alone may be off by more.
    double worst = 0;  // us, from 0.5 s on
    for (const auto& call : d.Calls(SimulatedDevice::kStartUs + 60'000'000)) {
      clock.Callback(call.wall_us, call.first, call.count);
      const int64_t since = call.wall_us - SimulatedDevice::kStartUs;
      if (since < 500'000) continue;
      // Asked for the tones of the next moments, as a host asks.
      for (int64_t ahead : {0, 10'000, 30'000}) {
        const int64_t w = call.wall_us + ahead;
        const double error = std::abs(clock.SampleAt(w) - d.TrueSample(w)) / d.Rate() * 1e6;
        worst = std::max(worst, error);
      }
    }
    EXPECT_LT(worst, 1000) << "us off at worst";
    EXPECT_NEAR(clock.Rate(), d.Rate(), d.Rate() * 5e-4);
  }
}

TEST(DeviceClock, ADeviceThatStopsAndGoesOnIsFollowedAtOnce) {
  // Its clock stops for 300 ms (an underrun, a suspended stream) and then runs on from the
  // sample it stopped at: the same samples now come 300 ms later.
  DeviceClock clock(kRate);
  int64_t wall = 1'000'000, first = 0;
  for (int k = 0; k < 500; ++k, wall += 10'667, first += 512) clock.Callback(wall, first, 512);
  wall += 300'000;
  clock.Callback(wall, first, 512);
  EXPECT_NEAR(clock.SampleAt(wall), static_cast<double>(first), 1.0);
  EXPECT_NEAR(clock.Rate(), kRate, 5.0);

  // A device that drops behind by 60 ms without a gap in its callbacks (it skipped ahead
  // in its own buffer) is taken as moved once it stays behind for a quarter of a second.
  int64_t behind = 0;
  for (int k = 0; k < 60; ++k) {
    wall += 10'667;
    first += 512;
    if (k == 0) behind = 2880;
    clock.Callback(wall, first - behind, 512);
  }
  EXPECT_NEAR(clock.SampleAt(wall), static_cast<double>(first - behind), 48.0);
}

// --- Tones on a device's clock --------------------------------------------------------------

struct ScheduledTone {
  int64_t start_us, length_us;
  int hz;
  int64_t End() const { return start_us + length_us; }
};

// A game's sounds as its tone rules place them: a Tone starts when the one in progress has
// 1666 us left (the runs overlap and each cuts the last); a Beep waits for the end.
struct Program {
  std::vector<ScheduledTone> tones;
  int64_t now_us = 0;
  void Tone(int hz, double duration) {
    int64_t start = now_us;
    if (!tones.empty()) start = std::max(start, tones.back().End() - 1666);
    tones.push_back({start, ToneLength(duration), hz});
    now_us = start;
  }
  void Beep(int hz, double duration) {
    const int64_t start = tones.empty() ? now_us : std::max(now_us, tones.back().End());
    tones.push_back({start, ToneLength(duration), hz});
    now_us = start;
  }
  void Wait(int64_t us) { now_us = std::max(now_us, tones.empty() ? 0 : tones.back().End()) + us; }
};

Program GameLikeSounds(int64_t from_us) {
  Program p;
  p.now_us = from_us;
  for (int round = 0; round < 3; ++round) {
    // The march: a tone a beat, with silence between.
    for (int beat = 0; beat < 8; ++beat) {
      p.Tone(500 - 20 * (beat % 4), 0.25);
      p.Wait(412'500 - ToneLength(0.25));
    }
    // The fanfare: 5000 Hz down to 200 Hz in 25 tones of 0.2, four times.
    for (int time = 0; time < 4; ++time)
      for (int hz = 5000; hz >= 200; hz -= 200) p.Tone(hz, 0.2);
    p.Wait(300'000);
    // A sweep of 291 tones, each from the end of the last.
    for (int n = 0; n < 291; ++n) p.Beep(3000 - 10 * n, 0.1);
    p.Wait(150'000);
    for (int shot = 0; shot < 6; ++shot) {
      p.Tone(2000 + 300 * shot, 0.1);
      p.Wait(70'000 + 40'000 * shot);
    }
  }
  return p;
}

TEST(DeviceTones, EveryToneStartsOnTimeAndLastsOnADeviceOfItsOwnPace) {
  const DeviceCase cases[] = {
      {"4 % fast", {0.04, {512}, 1500, 0}},
      {"4 % slow", {-0.04, {512}, 1500, 0}},
      {"4 % fast, uneven buffers, held-up callbacks", {0.04, {256, 1024, 512}, 800, 6000}},
      {"4 % slow, stopping for 8 ms every 2.5 s", {-0.04, {512}, 500, 0, 2'500'000, 8000}},
      {"true, stopping for 25 ms every 1.7 s", {0, {512}, 300, 0, 1'700'000, 25'000}},
  };
  for (const DeviceCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SimulatedDevice& d = c.device;
    // The game starts making sounds half a second after the device is opened, once the
    // device's rate has been learnt.
    const Program program = GameLikeSounds(SimulatedDevice::kStartUs + 500'000);
    const auto& tones = program.tones;
    DeviceTones device(kRate, Beeper::kDefaultVolume, 512);
    std::vector<ToneRenderer::Played> played;
    device.Renderer().LogTo(&played);
    // The host hands each tone over a little before its time, by up to 12 ms.
    const int64_t aheads[] = {0, 3000, 12'000, 7000, 1000};
    std::vector<float> out(4096);
    size_t next = 0;
    for (const auto& call : d.Calls(tones.back().End() + 500'000)) {
      for (; next < tones.size(); ++next) {
        const ScheduledTone& t = tones[next];
        if (t.start_us - aheads[next % std::size(aheads)] > call.wall_us) break;
        device.Schedule(t.start_us, t.hz, t.length_us);
      }
      device.Callback(call.wall_us, out.data(), static_cast<size_t>(call.count));
    }
    ASSERT_EQ(next, tones.size());

    // Where each tone should sound on the device: the latency after the sample the device
    // truly asks for at its wall time, until its end or the next tone's start.
    const auto true_sample = [&](int64_t wall_us) {
      return d.TrueSample(wall_us) + static_cast<double>(device.Latency());
    };
    const double ms = d.Rate() / 1000;
    // A tone whose samples were on their way when the device stopped is heard that much
    // later, until the stop has been seen, and the next tone, on time, may cut it or replace
    // it whole (as any tone replaces the one in progress): those are let be.
    const int64_t latency_us = device.Latency() * 1'000'000 / kRate;
    const auto stopped = [&](int64_t from_us, int64_t to_us) {
      if (d.stop_every_us == 0) return false;
      return d.SinceStop(from_us) < 100'000 ||
             d.SinceStop(to_us + latency_us + 2000) < to_us - from_us + latency_us + 2000;
    };
    double worst_start = 0, worst_length = 0;
    size_t judged = 0, j = 0;  // played[j] is what tone i sounded as
    for (size_t i = 0; i < tones.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "tone " << i << " of " << tones.size());
      const ScheduledTone& t = tones[i];
      const bool cut = i + 1 < tones.size() && tones[i + 1].start_us <= t.End();
      const int64_t end_us = cut ? tones[i + 1].start_us : t.End();
      if (j >= played.size() || played[j].hz != t.hz ||
          std::abs(static_cast<double>(played[j].start) - true_sample(t.start_us)) > 40 * ms) {
        ASSERT_TRUE(stopped(t.start_us, end_us)) << "a tone is lost";
        continue;
      }
      if (!stopped(t.start_us, t.start_us)) {
        worst_start = std::max(
            worst_start, std::abs(static_cast<double>(played[j].start) - true_sample(t.start_us)));
        ++judged;
      }
      if (!stopped(t.start_us, end_us)) {
        const double length = static_cast<double>(played[j].end - played[j].start);
        worst_length = std::max(worst_length,
                                std::abs(length - (true_sample(end_us) - true_sample(t.start_us))));
      }
      if (j + 1 < played.size() && i + 1 < tones.size() && played[j + 1].hz == tones[i + 1].hz) {
        if (cut) {
          ASSERT_EQ(played[j].end, played[j + 1].start) << "a join is exact";
        } else {
          ASSERT_LT(played[j].end, played[j + 1].start) << "a silence stays one";
        }
      }
      ++j;
    }
    EXPECT_EQ(j, played.size()) << "nothing is heard that was not scheduled";
    EXPECT_GT(judged, tones.size() * 9 / 10);
    EXPECT_LT(worst_start, ms) << "samples off schedule at worst";
    EXPECT_LT(worst_length, ms / 4) << "samples of a tone's length lost or gained at worst";
  }
}

TEST(DeviceTones, ToneDueBeforeTheDeviceFirstCallsBackWaitsToBePlaced) {
  // The device is opened at 1 s and first asks for samples at 1.030 s; the game's first
  // tone is due at 1.018 s. It is placed as the device's clock says, not as a guess made
  // before the device ran.
  DeviceTones device(kRate, Beeper::kDefaultVolume, 512);
  std::vector<ToneRenderer::Played> played;
  device.Renderer().LogTo(&played);
  device.Schedule(1'018'000, 500, ToneLength(0.25));
  EXPECT_FALSE(device.Idle());
  EXPECT_GE(device.LeftUs(1'000'000), 18'000 + ToneLength(0.25));
  std::vector<float> out(512);
  int64_t wall = 1'030'000;
  for (int k = 0; k < 20; ++k, wall += 10'667) device.Callback(wall, out.data(), out.size());
  ASSERT_EQ(played.size(), 1u);
  const int64_t due = -12 * kRate / 1000 + device.Latency();
  EXPECT_EQ(played[0].start, due);
  EXPECT_EQ(played[0].end - played[0].start, ExpectedSamples(0.25));
}

// --- The beeper at rest -----------------------------------------------------------------------

// A device of the simulated wall clock: opened, it first calls back `open_us` later, three
// buffers at once to fill itself, then one each buffer's time, each callback off by up to
// `jitter_us`. Its sample S of an opening is heard at that opening's start plus
// (S - its first sample) / rate, so a tone heard at a fixed distance from its wall time
// before a rest and after one was placed right on both openings.
struct FakeDevice final : SoundDevice {
  const int64_t& now_us;
  int64_t open_us;
  int64_t jitter_us = 300;
  static constexpr int kSamples = 512;
  struct Opening {
    int64_t start_us;  // its first callback
    int64_t first = -1;  // the sample it first asked for
    int64_t closed_us = INT64_MAX;
  };
  std::vector<Opening> openings;
  DeviceTones* tones = nullptr;
  bool open = false;
  int64_t buffers = 0;  // of this opening
  std::mt19937 random{11};
  std::vector<float> out = std::vector<float>(kSamples);

  FakeDevice(const int64_t& now, int64_t open_after) : now_us(now), open_us(open_after) {}
  bool Open(int& rate, int& callback_samples, std::string&) override {
    rate = kRate;
    callback_samples = kSamples;
    openings.push_back({now_us + open_us});
    buffers = 0;
    return true;
  }
  void Start(DeviceTones& to) override {
    tones = &to;
    open = true;
  }
  void Pause() override { open = false; }
  void Close() override {
    EXPECT_FALSE(open) << "closed without a pause";
    openings.back().closed_us = now_us;
  }
  void Lock() override {}
  void Unlock() override {}
  // Whatever callbacks are due by now.
  void Run() {
    if (!open) return;
    Opening& o = openings.back();
    for (;;) {
      const int64_t due =
          o.start_us + std::max<int64_t>(0, buffers - 2) * kSamples * 1'000'000 / kRate;
      if (due > now_us) return;
      std::uniform_int_distribution<int64_t> off(0, jitter_us);
      if (o.first < 0) o.first = tones->Renderer().Position();
      tones->Callback(due + off(random), out.data(), out.size());
      ++buffers;
    }
  }
  // When sample s was heard, on the opening that played it.
  double HeardUs(int64_t s) const {
    for (auto o = openings.rbegin(); o != openings.rend(); ++o) {
      if (o->first >= 0 && s >= o->first) {
        return static_cast<double>(o->start_us) +
               static_cast<double>(s - o->first) * 1e6 / kRate;
      }
    }
    return -1;
  }
};

TEST(BeeperCore, RestsWhenQuietAndWakesInTimeForTheNextTone) {
  struct Case {
    const char* name;
    int64_t open_us;   // from the device's opening to its first callback
    int64_t ahead_us;  // how early the host hands each tone over
  };
  const Case cases[] = {
      {"opens at once, tones handed over at their time", 0, 0},
      {"opens in 8 ms, tones handed over at their time", 8000, 0},
      {"opens in 5 ms, tones handed over 12 ms early", 5000, 12'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t now = 1'000'000;
    FakeDevice device(now, c.open_us);
    BeeperCore core(device);
    std::string why;
    ASSERT_TRUE(core.Open(Beeper::kDefaultVolume, why));
    std::vector<ToneRenderer::Played> played;
    core.Tones()->Renderer().LogTo(&played);
    // A shot at 1.5 s, a march beat at 1.9 s; then, long after the device has rested, a
    // run of two tones joined, and one tone alone 0.3 s on (too soon to rest between).
    const std::vector<ScheduledTone> tones = {
        {1'500'000, ToneLength(0.1), 2000},  {1'900'000, ToneLength(0.25), 480},
        {4'000'000, ToneLength(0.1), 3000},  {4'000'000 + ToneLength(0.1), ToneLength(0.2), 700},
        {4'600'000, ToneLength(0.25), 500},
    };
    size_t next = 0;
    int64_t look = 0;
    std::vector<std::pair<int64_t, bool>> rests;  // (wall time, resting) as it changes
    bool resting = false;
    for (; now < 6'000'000; now += 250) {
      while (next < tones.size() && tones[next].start_us - c.ahead_us <= now) {
        core.Schedule(tones[next].start_us, tones[next].hz, tones[next].length_us);
        ++next;
        if (core.Resting()) look = now;  // as the beeper's thread is woken for it
      }
      device.Run();
      if (now >= look) look = core.Step(now);
      if (core.Resting() != resting) {
        resting = core.Resting();
        rests.emplace_back(now, resting);
        look = 0;
      }
    }

    // Every tone heard, as scheduled, and each the same time after its wall time.
    ASSERT_EQ(played.size(), tones.size());
    const double delay = device.HeardUs(played[0].start) - 1'500'000;
    for (size_t i = 0; i < tones.size(); ++i) {
      SCOPED_TRACE(::testing::Message() << "tone " << i);
      EXPECT_EQ(played[i].hz, tones[i].hz);
      EXPECT_NEAR(device.HeardUs(played[i].start) - static_cast<double>(tones[i].start_us), delay,
                  1000);
      EXPECT_NEAR(static_cast<double>(played[i].end - played[i].start),
                  static_cast<double>(tones[i].length_us) * kRate / 1e6, 48);
    }
    EXPECT_EQ(played[2].end, played[3].start) << "a join after the wake stays exact";
    // The device rested once, half a second after its last sound went out to it, and woke
    // for the tone handed over during the rest; it rests again after the last tone.
    const double last_before = device.HeardUs(played[1].end);
    ASSERT_EQ(rests.size(), 3u);
    EXPECT_TRUE(rests[0].second);
    EXPECT_GE(static_cast<double>(rests[0].first), last_before - delay + BeeperCore::kRestUs);
    EXPECT_LT(static_cast<double>(rests[0].first),
              last_before + delay + BeeperCore::kRestUs + 300'000);
    EXPECT_FALSE(rests[1].second);
    EXPECT_EQ(rests[1].first, tones[2].start_us - c.ahead_us);
    EXPECT_TRUE(rests[2].second);
    EXPECT_EQ(device.openings.size(), 2u);
    EXPECT_FALSE(device.open);
  }
}

TEST(BeeperCore, AToneQueuedAheadKeepsTheDeviceAwake) {
  // Handed over 0.8 s before its time: the device must still be there to play it.
  int64_t now = 1'000'000;
  FakeDevice device(now, 0);
  BeeperCore core(device);
  std::string why;
  ASSERT_TRUE(core.Open(Beeper::kDefaultVolume, why));
  std::vector<ToneRenderer::Played> played;
  core.Tones()->Renderer().LogTo(&played);
  bool scheduled = false;
  for (; now < 3'000'000; now += 500) {
    if (!scheduled && now >= 1'200'000) {
      core.Schedule(2'000'000, 500, ToneLength(0.25));
      scheduled = true;
    }
    device.Run();
    core.Step(now);
    if (now < 2'500'000) {
      ASSERT_FALSE(core.Resting()) << "at " << now;
    }
  }
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(device.openings.size(), 1u);
  EXPECT_TRUE(core.Resting()) << "and rests once it has played";
}

// Real playback through SDL's disk driver, which writes the samples to a file. The tones
// start 200 ms after the device opens, once its clock is known, as the game's do: a tone
// due before the device's first callback can only be played late. A machine that holds
// the driver's thread up long enough still moves a start, so a run it disturbed is played
// again (a few times at most): a beeper that places a tone wrongly does so on every run.
TEST(Beeper, PlaysTheScheduleThroughTheDevice) {
  const testing::TempDir dir("beeper");
  const std::string file = dir / "played.raw";
  const auto play = [&] {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    {
      Beeper beeper;
      std::string why;
      EXPECT_TRUE(beeper.Open(Beeper::kDefaultVolume, why)) << why;
      const auto at = [start = Beeper::Clock::now() + std::chrono::milliseconds(200)](int64_t us) {
        return start + std::chrono::microseconds(us);
      };
      beeper.Schedule(at(0), 500, ToneLength(0.25));
      beeper.Schedule(at(40'000), 2000, ToneLength(0.1));
      beeper.Schedule(at(40'000 + ToneLength(0.1)), 5000, ToneLength(0.5));
      beeper.Drain();
      EXPECT_FALSE(beeper.IsOpen());
    }
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> s(bytes.size() / sizeof(float));
    std::memcpy(s.data(), bytes.data(), s.size() * sizeof(float));
    return s;
  };
  // The disk driver's clock runs a few per cent apart from the wall's, and the beeper keeps
  // to the wall on it: each stretch as scheduled within that, the joined tones as one.
  const auto mismatch = [](const std::vector<float>& s) {
    const auto runs = SoundRuns(s);
    if (runs.size() != 2) {
      return std::to_string(runs.size()) + " runs of sound in " + std::to_string(s.size()) +
             " samples";
    }
    std::string out;
    const auto near = [&](const char* what, int64_t samples, double expected) {
      if (std::fabs(static_cast<double>(samples) - expected) > 0.06 * expected) {
        out += std::string(what) + " " + std::to_string(samples) + " samples for " +
               std::to_string(expected) + "; ";
      }
    };
    near("first tone", runs[0].end - runs[0].start, static_cast<double>(ExpectedSamples(0.25)));
    near("start to start", runs[1].start - runs[0].start, 1920);
    near("joined tones", runs[1].end - runs[1].start,
         static_cast<double>(ExpectedSamples(0.1) + ExpectedSamples(0.5)));
    return out;
  };
  constexpr int kAttempts = 3;
  std::string seen;
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    const std::string wrong = mismatch(play());
    if (wrong.empty()) return;
    seen += "run " + std::to_string(attempt) + ": " + wrong + "\n";
  }
  ADD_FAILURE() << "no run played the schedule as scheduled:\n" << seen;
}

// The log of the device's wake-ups is what a slow or uneven wake is studied by: each line
// must say what truly happened, in order, and the callbacks' samples must follow on.
TEST(Beeper, LogsTheDeviceAsItOpensCallsBackAndCloses) {
  const testing::TempDir dir("beeper-log");
  const std::string log = dir / "audio.log";
  const std::string played = dir / "played.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", played.c_str(), 1);
  setenv("GULBORIN_AUDIO_LOG", log.c_str(), 1);
  const auto start = Beeper::Clock::now() + std::chrono::milliseconds(100);
  const auto us = [](Beeper::Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::microseconds>(t.time_since_epoch()).count();
  };
  {
    Beeper beeper;
    std::string why;
    ASSERT_TRUE(beeper.Open(Beeper::kDefaultVolume, why)) << why;
    beeper.Schedule(start, 500, ToneLength(0.25));
    beeper.Schedule(start + std::chrono::milliseconds(30), 2000, ToneLength(0.1));
    beeper.Drain();
  }
  unsetenv("GULBORIN_AUDIO_LOG");
  unsetenv("SDL_AUDIODRIVER");
  unsetenv("SDL_DISKAUDIOFILE");

  std::ifstream in(log);
  std::vector<std::string> order;  // each kind of line, a run of callbacks as one
  std::vector<std::vector<long long>> tones;
  long long last_wall = 0, next_first = -1, rate = 0;
  for (std::string line; std::getline(in, line);) {
    SCOPED_TRACE(line);
    char what[16] = {};
    long long wall = 0, a = 0, b = 0, c = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lld %15s %lld %lld %lld", &wall, what, &a, &b, &c), 5);
    EXPECT_GE(wall, last_wall) << "in the order it happened";
    last_wall = wall;
    const std::string kind = what;
    if (kind == "callback") {
      if (next_first >= 0) {
        EXPECT_EQ(a, next_first) << "a callback's samples follow the last's";
      }
      EXPECT_GT(b, 0);
      next_first = a + b;
      if (!order.empty() && order.back() == kind) continue;
    } else if (kind == "opened") {
      rate = a;
      EXPECT_GT(a, 0) << "the rate";
      EXPECT_GT(b, 0) << "samples a callback";
    } else if (kind == "tone") {
      tones.push_back({a, b, c});
    }
    order.push_back(kind);
  }
  // Where between callbacks a tone is handed over is the machine's; the device opens first
  // and calls back before it closes.
  ASSERT_GE(order.size(), 5u);
  EXPECT_EQ(order[0], "open");
  EXPECT_EQ(order[1], "opened");
  EXPECT_EQ(order[order.size() - 2], "callback");
  EXPECT_EQ(order.back(), "closed");
  // Called back until the second tone's end (130 ms on), a few per cent either way.
  EXPECT_GT(next_first, rate * (100 + 30 + ToneLength(0.1) / 1000) / 1000 * 95 / 100);
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[0], (std::vector<long long>{us(start), 500, ToneLength(0.25)}));
  EXPECT_EQ(tones[1], (std::vector<long long>{us(start + std::chrono::milliseconds(30)), 2000,
                                              ToneLength(0.1)}));
}

TEST(Beeper, NoDeviceIsNoFailure) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  Beeper beeper;
  std::string why;
  EXPECT_FALSE(beeper.Open(Beeper::kDefaultVolume, why));
  unsetenv("SDL_AUDIODRIVER");
  EXPECT_FALSE(why.empty());
  EXPECT_EQ(why.find('\n'), std::string::npos);
  EXPECT_FALSE(beeper.IsOpen());
  beeper.Schedule(Beeper::Clock::now(), 500, ToneLength(0.25));  // all quietly nothing
  beeper.Drain();
}

}  // namespace
}  // namespace gulborin
