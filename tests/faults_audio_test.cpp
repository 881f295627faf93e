// SPDX-License-Identifier: GPL-2.0-or-later
// An audio device that cannot be had: the beeper says why, stays silent and lets the game
// go on; nothing it is asked to do afterwards waits for a device that is not there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "console/audio/beeper.h"
#include "hang_guard.h"

namespace gulborin {
namespace {

TEST(AudioFaults, ABeeperWithoutADeviceStaysSilentAndNeverWaits) {
  const char* before = std::getenv("SDL_AUDIODRIVER");
  const std::string saved = before ? before : "";
  ::setenv("SDL_AUDIODRIVER", "no-such-audio-driver", 1);

  {
    const testing::HangGuard guard("the beeper waited for a device that is not there");
    Beeper beeper;
    std::string why;
    EXPECT_FALSE(beeper.Open(Beeper::kDefaultVolume, why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(beeper.IsOpen());
    // The game's whole use of the beeper, as a host makes it after a failed start.
    beeper.SetVolume(80);
    const auto t0 = Beeper::Clock::now();
    for (int i = 0; i < 1000; ++i)
      beeper.Schedule(t0 + std::chrono::microseconds(i * 5495), 2000 + i, 109890);
    // The last lasts an hour: a Drain that waited for it would outlast the guard.
    beeper.Schedule(t0 + std::chrono::microseconds(1000 * 5495), 3000, 3'600'000'000);
    beeper.Drain();
    // A second try finds no device either, and says so again.
    why.clear();
    EXPECT_FALSE(beeper.Open(Beeper::kDefaultVolume, why));
    EXPECT_FALSE(why.empty());
  }

  if (before) {
    ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  } else {
    ::unsetenv("SDL_AUDIODRIVER");
  }
}

}  // namespace
}  // namespace gulborin
