// SPDX-License-Identifier: GPL-2.0-or-later
// The window's title end to end: the picture in the window against the headless one of the
// same moment, and the beeper's tones as SDL's disk audio driver wrote them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "xvfb_fixture.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using live::Lines;
using live::Slurp;

class WindowTitle : public xvfb::WindowTest {
 protected:
  struct TitleRun {
    std::unique_ptr<xvfb::WindowRun> run;
    bool ran = false;
  };
  // The title's run number `attempt`; the first is shared by the tests that look at it.
  static TitleRun& Title(int attempt = 0) {
    static std::map<int, TitleRun> runs;
    if (const auto found = runs.find(attempt); found != runs.end()) return found->second;
    TitleRun& r = runs[attempt];
    r.run = std::make_unique<xvfb::WindowRun>("title-" + std::to_string(attempt));
    r.ran = xvfb::TitlePicture(*r.run, {"--trace-all"});
    r.run->Server().Kill();  // what the tests look at is in the run's directory
    return r;
  }
};

TEST_F(WindowTitle, WindowShowsTheHeadlessSnapshotOfTheSameMoment) {
  const TitleRun& title = Title();
  ASSERT_TRUE(title.ran) << title.run->Diagnostics();
  const live::RunDir dir("headless-title");
  // The title is complete at about 0.78 s of virtual time and then waits for a key; only its
  // blinking line changes from then on.
  ASSERT_EQ(xvfb::HeadlessTitle(dir.path()), 0);
  const std::vector<uint8_t> expected = xvfb::ReadRgb(dir / "png" / "snap-1500.png");
  const std::vector<uint8_t> shown = xvfb::ReadRgb(title.run->Dir() / "window.png");
  ASSERT_EQ(expected.size(), 640u * 400u * 3u);
  ASSERT_EQ(shown.size(), expected.size()) << "the window is not 640x400 at --scale 1";

  const std::set<int> blinking = xvfb::BlinkingRows(Slurp(dir / "dump.txt"));
  EXPECT_FALSE(blinking.empty()) << "the title has a blinking line";
  int lit = 0;
  const xvfb::Difference difference = xvfb::Compare(
      shown, 640,
      [&](int x, int y) -> std::optional<uint32_t> {
        if (blinking.count(y / 16 + 1)) return std::nullopt;
        const size_t i = static_cast<size_t>(y) * 640 + static_cast<size_t>(x);
        if (xvfb::RgbAt(shown, i) != 0) ++lit;
        return xvfb::RgbAt(expected, i);
      },
      0);
  EXPECT_EQ(difference.pixels, 0) << "first at " << difference.first;
  EXPECT_GT(lit, 10000) << "the window shows the title";
}

// Float samples of SDL's disk driver at the beeper's rate.
constexpr int kRate = 48000;

struct Burst {
  size_t start = 0;
  size_t length = 0;
  int crossings = 0;
};

// Runs of sound separated by at least a millisecond of silence.
std::vector<Burst> Bursts(const std::string& raw) {
  std::vector<float> s(raw.size() / sizeof(float));
  std::memcpy(s.data(), raw.data(), s.size() * sizeof(float));
  std::vector<Burst> bursts;
  constexpr float kQuiet = 1e-4f;
  constexpr size_t kGap = kRate / 1000;
  size_t i = 0;
  while (i < s.size()) {
    if (std::fabs(s[i]) <= kQuiet) {
      ++i;
      continue;
    }
    Burst b;
    b.start = i;
    size_t last = i;
    for (size_t j = i; j < s.size() && j - last < kGap; ++j) {
      if (std::fabs(s[j]) > kQuiet) last = j;
    }
    b.length = last + 1 - i;
    for (size_t k = i + 1; k <= last; ++k) b.crossings += (s[k - 1] < 0) != (s[k] < 0);
    bursts.push_back(b);
    i = last + 1;
  }
  return bursts;
}

// The tones as the game scheduled them; one that starts before the last has ended
// replaces it, so a run of them sounds as one burst.
struct ScheduledRun {
  int64_t start_us;
  int64_t end_us;
  int hz;
};

std::vector<ScheduledRun> ScheduledRuns(const std::string& trace) {
  std::vector<ScheduledRun> runs;
  for (const std::string& line : Lines(trace)) {
    std::istringstream in(line);
    int64_t at = 0;
    std::string op;
    int hz = 0;
    double duration = 0;
    if (!(in >> at >> op) || op != "Tone" || !(in >> hz >> duration)) continue;
    const int64_t end = at + std::llround(duration * 1'000'000 / 18.2);
    if (!runs.empty() && runs.back().hz == hz && at <= runs.back().end_us) {
      runs.back().end_us = end;
    } else {
      runs.push_back({at, end, hz});
    }
  }
  return runs;
}

// How far SDL's disk driver, which stands in for a sound card here, lets its pace wander
// against the wall clock within one run on a loaded machine (seen: up to 4 %). The beeper
// keeps its tones on the wall clock as the device's clock runs, so a tone's length in the
// capture moves with that pace; the exact lengths on a steady device clock are the beeper's
// own tests' (on simulated devices 4 % fast and slow) and tools/measure_tone_starts.sh's
// (through PulseAudio on the system clock).
constexpr double kDiskDriverWander = 0.06;

// Where the bursts differ from the scheduled runs in number, length or pitch; empty when
// each run sounds as one burst of its length.
std::string Mismatch(const std::vector<ScheduledRun>& runs, const std::vector<Burst>& bursts) {
  if (bursts.size() != runs.size()) {
    return std::to_string(bursts.size()) + " bursts for " + std::to_string(runs.size()) +
           " runs of tones";
  }
  std::string out;
  for (size_t n = 0; n < runs.size(); ++n) {
    const double seconds = static_cast<double>(runs[n].end_us - runs[n].start_us) / 1e6;
    const double samples = seconds * kRate;
    // Two zero crossings a cycle, rendered at the nominal rate.
    const double crossings = 2.0 * runs[n].hz * static_cast<double>(bursts[n].length) / kRate;
    if (std::fabs(static_cast<double>(bursts[n].length) - samples) >
            std::max(3.0, kDiskDriverWander * samples) ||
        std::fabs(bursts[n].crossings - crossings) > 2.0) {
      out += "burst " + std::to_string(n + 1) + ": " + std::to_string(bursts[n].length) +
             " samples, " + std::to_string(bursts[n].crossings) + " zero crossings for " +
             std::to_string(samples) + " and " + std::to_string(crossings) + "; ";
    }
  }
  return out;
}

TEST_F(WindowTitle, BeeperPlaysTheScheduledTonesForTheirLengths) {
  // The beeper can only play a tone once the game has scheduled it: a machine that stalls
  // the game in the middle of a run of tones cuts the run into pieces. So the lengths are
  // measured on a run the machine left alone, and the title is played again (a few times at
  // most) until one is: a beeper that gets a length wrong gets it wrong on every run.
  constexpr int kAttempts = 4;
  std::string seen;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const TitleRun& title = Title(attempt);
    ASSERT_TRUE(title.ran) << title.run->Diagnostics();
    const std::vector<ScheduledRun> runs = ScheduledRuns(title.run->Trace());
    ASSERT_GE(runs.size(), 2u) << "the title's lines sound their tones";
    for (const ScheduledRun& r : runs) EXPECT_EQ(r.hz, 500);
    const std::vector<Burst> bursts = Bursts(Slurp(title.run->Dir() / "audio.raw"));
    std::string mismatch = Mismatch(runs, bursts);
    // The silences between them at least as scheduled, within the driver's wander: the
    // beeper follows the game's clock. A stall of the game can make a silence longer; one
    // too short to be re-based (the game late by less than 100 ms) can shorten the silence
    // after a tone it made late, so such a run is played again too.
    for (size_t n = 1; mismatch.empty() && n < runs.size(); ++n) {
      const double gap_us = static_cast<double>(runs[n].start_us - runs[n - 1].end_us);
      const double gap =
          static_cast<double>(bursts[n].start - bursts[n - 1].start - bursts[n - 1].length);
      if (gap / kRate * 1e6 < gap_us * (1 - kDiskDriverWander) - 1000) {
        mismatch += "silence before burst " + std::to_string(n + 1) + ": " +
                    std::to_string(gap / kRate * 1e6) + " us for " + std::to_string(gap_us);
      }
    }
    if (mismatch.empty()) return;
    seen += "run " + std::to_string(attempt + 1) + ": " + mismatch + "\n";
  }
  ADD_FAILURE() << "no run sounded the scheduled tones for their lengths:\n" << seen;
}

}  // namespace
}  // namespace gulborin
