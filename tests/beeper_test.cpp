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
#include <string>
#include <vector>

#include "console/console.h"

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
  EXPECT_LT(ToneRenderer(kRate, 10).Amplitude(),
            ToneRenderer(kRate, Beeper::kDefaultVolume).Amplitude());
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

// Real playback through SDL's disk driver, which writes the samples to a file.
TEST(Beeper, PlaysTheScheduleThroughTheDevice) {
  const std::string file = ::testing::TempDir() + "/gulborin_beeper_test.raw";
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  std::vector<float> s;
  {
    Beeper beeper;
    std::string why;
    ASSERT_TRUE(beeper.Open(Beeper::kDefaultVolume, why)) << why;
    const auto at = [start = Beeper::Clock::now()](int64_t us) {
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
  s.resize(bytes.size() / sizeof(float));
  std::memcpy(s.data(), bytes.data(), s.size() * sizeof(float));
  std::remove(file.c_str());
  const auto runs = SoundRuns(s);
  ASSERT_EQ(runs.size(), 2u) << s.size() << " samples written";
  // The first tone starts where the schedule was tied to the device, a little ahead of
  // playback.
  const int64_t t0 = runs[0].start;
  EXPECT_EQ(runs[0].end - t0, ExpectedSamples(0.25));
  EXPECT_EQ(runs[1].start - t0, 1920);
  EXPECT_EQ(runs[1].end - runs[1].start, ExpectedSamples(0.1) + ExpectedSamples(0.5));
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
