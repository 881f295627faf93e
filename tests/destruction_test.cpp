// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/destruction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "play_fixture.h"

namespace gulborin::play_testing {
namespace {

TEST(DestroyCannon, BurstsTwoHundredTimesOnTheRedBackdropWithARandomRumble) {
  PlayRig rig;
  rig.game.CannonCol = 30;
  rig.game.CannonRow = 22;
  // An invader that has reached the cannon's row beside it stays where it is.
  rig.console.SetColour(5);
  rig.console.Locate(22, 32);
  rig.console.PrintText(rig.game.InvaderGlyphs[0]);
  // The generator's own sequence, from a machine that has drawn nothing yet.
  PlayRig fresh;
  std::vector<double> draws;
  for (int i = 0; i < 201; ++i) draws.push_back(fresh.console.Random());

  rig.ClearTrace();
  DestroyCannon(rig.console, rig.game);

  std::vector<std::string> expected = {"SetBackdrop 4", "SetColour 6"};
  const char* bursts[] = {"{7630}", "{7631}", "{7632}"};
  std::vector<int> expected_hz;
  for (int step = 1; step <= 200; ++step) {
    expected.push_back("Locate 22 30");
    expected.push_back(std::string("PrintText \"") + bursts[step % 3] + "\" 0");
    const double u = draws[step - 1];
    char random[32];
    std::snprintf(random, sizeof random, "Random -> %.6f", u);
    expected.push_back(random);
    const int hz = static_cast<int>(std::floor(u * 30)) + 60;
    ASSERT_GE(hz, 60);
    ASSERT_LE(hz, 89);
    expected_hz.push_back(hz);
    expected.push_back("Tone " + std::to_string(hz) + " 0.2");
  }
  expected.insert(expected.end(), {"Locate 22 30", "PrintText \"　\" 0", "SetBackdrop 0"});
  EXPECT_EQ(rig.Ops(), expected);
  EXPECT_EQ(rig.Hz(), expected_hz);

  EXPECT_EQ(rig.console.Backdrop(), 0);
  EXPECT_EQ(GlyphAt(rig.console, 22, 30), kFullWidthBlank);
  EXPECT_EQ(GlyphAt(rig.console, 22, 32), 0x762E);
  // The next draw, by the bombs of a later game, is the 201st of the sequence.
  EXPECT_EQ(rig.console.Random(), draws[200]);
}

}  // namespace
}  // namespace gulborin::play_testing
