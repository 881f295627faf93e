// An audio device that cannot be had: the beeper says why, stays silent and lets the game
// go on; nothing it is asked to do afterwards waits for a device that is not there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "console/audio/beeper.h"

namespace gulborin {
namespace {

TEST(AudioFaults, ABeeperWithoutADeviceStaysSilentAndNeverWaits) {
  const char* before = std::getenv("SDL_AUDIODRIVER");
  const std::string saved = before ? before : "";
  ::setenv("SDL_AUDIODRIVER", "no-such-audio-driver", 1);

  const auto start = std::chrono::steady_clock::now();
  {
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
    beeper.Drain();
    // A second try finds no device either, and says so again.
    why.clear();
    EXPECT_FALSE(beeper.Open(Beeper::kDefaultVolume, why));
    EXPECT_FALSE(why.empty());
  }
  // Over a second of scheduled tones, none of it waited for.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

  if (before) {
    ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  } else {
    ::unsetenv("SDL_AUDIODRIVER");
  }
}

}  // namespace
}  // namespace gulborin
