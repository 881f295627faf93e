// SPDX-License-Identifier: GPL-2.0-or-later
// Measures the window console as a player meets it: start-up to the first frames, CPU use
// while the title waits and during play, and how far the wall clock drifts from the virtual
// clock. The game runs for real in the window; a thin host in front of the window host
// types and holds keys at fixed virtual times and notes the clocks at every wait.
//
//   window_measure DRIVE_A_DIR [PLAY_SECONDS] [SCALE] [fullscreen] [fill|nofill] [crt]
//
// Run it under a display (tools/measure_window.sh starts Xvfb).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/machine/console.h"
#include "console/window/window_host.h"
#include "gulborin.h"

namespace {

using namespace gulborin;
using Clock = std::chrono::steady_clock;

const Clock::time_point g_start = Clock::now();

double Since(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class MeasuringHost final : public Host {
 public:
  MeasuringHost(std::unique_ptr<Host> inner, int64_t play_us)
      : inner_(std::move(inner)), play_us_(play_us) {}

  int64_t RunUntil(Console& console, int64_t until_us, bool until_key) override {
    Drive(console);
    const int64_t reached = inner_->RunUntil(console, until_us, until_key);
    const Clock::time_point now = Clock::now();
    if (!first_) {
      first_ = true;
      first_wait_ = Since(g_start);
      wall0_ = now;
      virtual0_ = reached;
    }
    if (!first_picture_ && console.PictureRevision() > 0 && reached > 20'000) {
      first_picture_ = true;
      first_picture_s_ = Since(g_start);
    }
    // Wall clock ahead of (positive) or behind the virtual clock, since the first wait.
    const double drift = std::chrono::duration<double>(now - wall0_).count() -
                         static_cast<double>(reached - virtual0_) / 1e6;
    last_drift_ = drift;
    max_drift_ = std::max(max_drift_, drift);
    min_drift_ = std::min(min_drift_, drift);
    if (in_play_ && reached >= kPlayFrom + 1'000'000 && !drift_marked_) {
      drift_marked_ = true;
      drift_at_play_ = drift;
    }
    return reached;
  }
  void Sound(int64_t start_us, int hz, int64_t length_us) override {
    inner_->Sound(start_us, hz, length_us);
  }
  void Finish(Console& console) override { inner_->Finish(console); }

  void Report() const {
    std::printf("window open (first frame presented, black): %.3f s after start\n", open_s);
    std::printf("first frame of the title presented: by %.3f s after start\n", first_picture_s_);
    std::printf("CPU while the title waits (%.0f s): %.2f %% of one core\n", kTitleSeconds,
                100 * title_cpu_ / kTitleSeconds);
    std::printf("CPU during play at Speed 5 (%.0f s): %.2f %% of one core\n",
                static_cast<double>(play_us_) / 1e6,
                100 * play_cpu_ / (static_cast<double>(play_us_) / 1e6));
    std::printf(
        "wall minus virtual clock over the play: %+.2f ms (from %+.2f ms at its start; "
        "range %+.2f .. %+.2f ms over the run)\n",
        1000 * last_drift_, 1000 * drift_at_play_, 1000 * min_drift_, 1000 * max_drift_);
    std::printf("games started: %d\n", games_);
  }

  double open_s = 0;

 private:
  static constexpr int64_t kTitleFrom = 1'000'000;  // the title is complete and waiting
  static constexpr double kTitleSeconds = 10;
  static constexpr int64_t kPlayFrom = kTitleFrom + 10'000'000;

  // The player: nothing while the title waits; then the space bar on the title, and in
  // play the cannon sweeping left and right, firing now and then.
  void Drive(Console& console) {
    const int64_t now = console.Now();
    Keyboard& keys = console.Keys();
    if (!title_marked_ && now >= kTitleFrom) {
      title_marked_ = true;
      cpu_mark_ = CpuSeconds();
    }
    if (!in_play_ && now >= kPlayFrom) {
      in_play_ = true;
      title_cpu_ = CpuSeconds() - cpu_mark_;
      cpu_mark_ = CpuSeconds();
      next_space_ = now;
    }
    if (!in_play_) return;
    if (now >= kPlayFrom + play_us_) {
      if (!ended_) {
        ended_ = true;
        play_cpu_ = CpuSeconds() - cpu_mark_;
        keys.ReleaseAll();
        console.RequestShutdown();
      }
      return;
    }
    // A space every 2.5 s starts a game whenever the title is back; in play it does nothing.
    if (now >= next_space_) {
      keys.Type(' ');
      next_space_ = now + 2'500'000;
      ++games_;
    }
    const int64_t t = now - kPlayFrom;
    const bool right = (t / 1'500'000) % 2 == 0;
    if (right) {
      keys.Release(HeldKey::Left);
      keys.Press(HeldKey::Right);
    } else {
      keys.Release(HeldKey::Right);
      keys.Press(HeldKey::Left);
    }
    if ((t / 100'000) % 4 == 0) {
      keys.Press(HeldKey::Space);
    } else {
      keys.Release(HeldKey::Space);
    }
  }

  std::unique_ptr<Host> inner_;
  int64_t play_us_;
  bool first_ = false;
  bool first_picture_ = false;
  double first_wait_ = 0;
  double first_picture_s_ = 0;
  Clock::time_point wall0_{};
  int64_t virtual0_ = 0;
  double last_drift_ = 0, max_drift_ = -1e9, min_drift_ = 1e9, drift_at_play_ = 0;
  bool drift_marked_ = false;
  bool title_marked_ = false, in_play_ = false, ended_ = false;
  double cpu_mark_ = 0, title_cpu_ = 0, play_cpu_ = 0;
  int64_t next_space_ = 0;
  int games_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: window_measure DRIVE_A_DIR [PLAY_SECONDS] [SCALE] [fullscreen] "
                 "[fill|nofill] [crt]\n");
    return 2;
  }
  const int64_t play_us = (argc > 2 ? std::atoll(argv[2]) : 60) * 1'000'000;
  WindowOptions options;
  options.scale = argc > 3 ? std::atoi(argv[3]) : 1;
  if (options.scale < 1) {
    std::fprintf(stderr, "window_measure: the scale is a whole number from 1\n");
    return 2;
  }
  for (int i = 4; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "fullscreen") {
      options.fullscreen = true;
    } else if (word == "fill" || word == "nofill") {
      options.fill = word == "fill";
    } else if (word == "crt") {
      options.crt = true;
    } else {
      std::fprintf(stderr, "window_measure: unknown word '%s'\n", argv[i]);
      return 2;
    }
  }
  std::string why;
  std::unique_ptr<Host> window = OpenWindowHost(options, why);
  if (!window) {
    std::fprintf(stderr, "window_measure: %s\n", why.c_str());
    return 2;
  }
  MeasuringHost host(std::move(window), play_us);
  host.open_s = Since(g_start);
  ConsoleConfig config;
  config.drive_a = argv[1];
  {
    Console console(host, std::move(config));
    try {
      RunGulborin(console);
    } catch (const ProgramEnd&) {
      host.Finish(console);
    }
  }
  host.Report();
  return 0;
}
