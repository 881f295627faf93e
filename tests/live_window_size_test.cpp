// SPDX-License-Identifier: GPL-2.0-or-later
// The window's size and what it remembers: never smaller than one whole frame, a scale too
// large for the desktop cut down (fullscreen too) and never remembered, and the sound kept
// with the scale from one run to the next.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "xvfb_fixture.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using live::Slurp;

using WindowFrontEnd = xvfb::WindowTest;

// Settings and remembered state of the run's own, in its directory.
std::vector<std::string> OwnHomes(const xvfb::WindowRun& run) {
  return {"XDG_CONFIG_HOME=" + (run.Dir() / "config").string(),
          "XDG_STATE_HOME=" + (run.Dir() / "state").string()};
}

fs::path StateFile(const xvfb::WindowRun& run) {
  return run.Dir() / "state" / "gulborin" / "window.state";
}

// The minimum size the window asks the window manager for, as xprop reads it back.
std::string MinimumSize(xvfb::WindowRun& run) {
  const std::string hints = xvfb::Output(
      run.Server(), run.Dir(), {"xprop", "-id", std::to_string(run.Window()), "WM_NORMAL_HINTS"});
  const size_t at = hints.find("minimum size: ");
  return at == std::string::npos ? "none in:\n" + hints
                                 : hints.substr(at + 14, hints.find('\n', at) - at - 14);
}

using Size2 = std::pair<int, int>;

TEST_F(WindowFrontEnd, TheWindowIsNeverSmallerThanOneFrame) {
  if (!live::Have("xprop") || !live::Have("xwininfo")) GTEST_SKIP() << "needs xprop, xwininfo";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* hint;  // as xprop says it
    Size2 frame;
  };
  const Case cases[] = {
      {"16:10", {}, "640 by 400", {640, 400}},
      {"4:3", {"--aspect", "4:3"}, "640 by 480", {640, 480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xvfb::WindowRun run(std::string("minimum-") + (c.frame.second == 400 ? "16x10" : "4x3"));
    ASSERT_TRUE(run.ServerUp());
    const bool managed = run.StartWindowManager();
    std::vector<std::string> args = {"--mute"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    run.Start({args, OwnHomes(run)});
    ASSERT_TRUE(run.WaitFor("the title", xvfb::TitleWritten) && run.WaitUntil("the window", [&] {
      return run.Window() != 0;
    })) << run.Diagnostics();
    EXPECT_EQ(MinimumSize(run), c.hint);
    if (managed) {
      // The window manager holds a shrink to the hint, as it would a drag of the frame. It
      // takes requests in order: once the move after it is done, so is the shrink.
      const std::string id = std::to_string(run.Window());
      ASSERT_TRUE(run.Xdotool({"windowsize", id, "400", "300"}));
      ASSERT_TRUE(run.Xdotool({"windowmove", id, "40", "30"}));
      EXPECT_TRUE(run.WaitUntil("the move", [&] {
        const xvfb::WindowRun::Geometry g = run.WindowGeometry();
        return g.x >= 40 && g.y >= 30 && g.x < 100 && g.y < 100;
      }));
      EXPECT_EQ(run.WindowSize(), c.frame);
      ASSERT_TRUE(run.Capture("shrunk.png"));
    }
    EXPECT_EQ(run.Terminate(), 0);
  }
}

// `--scale 16 --fullscreen`, then F11: the window left behind fits the desktop, the note says
// where the 16 came from, and what is remembered is the scale that fits. Alike for a 16 in
// the settings file and one a window.state file holds (as older programs wrote it).
TEST_F(WindowFrontEnd, AScaleTooLargeIsCutDownInFullscreenTooAndNeverRemembered) {
  if (!live::Have("xwininfo")) GTEST_SKIP() << "needs xwininfo";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* settings;  // the settings file, if any
    const char* state;     // window.state, if any
    const char* note;      // the start of stderr's line, after "gulborin: "
  };
  const Case cases[] = {
      {"command", {"--scale", "16", "--fullscreen"}, nullptr, nullptr, "--scale 16 does not fit"},
      {"settings",
       {},
       "scale = 16\nfullscreen = yes\n",
       nullptr,
       "the settings file's scale 16 does not fit"},
      {"remembered", {}, nullptr, "scale = 16\nfullscreen = true\n", "the scale 16 remembered in "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xvfb::WindowRun run(std::string("toolarge-") + c.name, "1920x1080x24");
    ASSERT_TRUE(run.ServerUp());
    if (!run.StartWindowManager()) GTEST_SKIP() << "needs openbox for fullscreen";
    if (c.settings) {
      fs::create_directories(run.Dir() / "config" / "gulborin");
      std::ofstream(run.Dir() / "config" / "gulborin" / "gulborin.conf") << c.settings;
    }
    if (c.state) {
      fs::create_directories(StateFile(run).parent_path());
      std::ofstream(StateFile(run)) << c.state;
    }
    std::vector<std::string> args = {"--mute"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    xvfb::GameStart start(args, OwnHomes(run));
    start.own_scale = true;
    run.Start(start);
    ASSERT_TRUE(run.WaitFor("the title", xvfb::TitleWritten) && run.FocusWindow())
        << run.Diagnostics();
    ASSERT_TRUE(run.WaitUntil("fullscreen",
                              [&] {
                                return run.WindowSize() == Size2{1920, 1080};
                              }))
        << run.WindowSize().first << "x" << run.WindowSize().second;
    ASSERT_TRUE(run.Key("F11"));
    // Scale 2 is the largest whose window and frame fit 1920x1080.
    EXPECT_TRUE(run.WaitUntil("the window",
                              [&] {
                                return run.WindowSize() == Size2{1280, 800};
                              }))
        << run.WindowSize().first << "x" << run.WindowSize().second;
    EXPECT_EQ(run.Terminate(), 0);
    const std::vector<std::string> err = live::Lines(Slurp(run.Dir() / "stderr.txt"));
    ASSERT_EQ(err.size(), 1u) << Slurp(run.Dir() / "stderr.txt");
    EXPECT_EQ(err[0].rfind(std::string("gulborin: ") + c.note, 0), 0u) << err[0];
    EXPECT_NE(err[0].find("(1920x1080); using 2"), std::string::npos) << err[0];
    const std::string state = Slurp(StateFile(run));
    EXPECT_NE(state.find("scale = 2\n"), std::string::npos) << state;
    EXPECT_NE(state.find("fullscreen = false\n"), std::string::npos) << state;
  }
}

// The sound as the player left it comes back with the window; what the command line asks
// still wins. The disk driver's file shows whether a device was opened: one started muted
// opens none. Each run ends with a key on the title, after the sound keys: the window takes
// in its keys in order, so the end comes after them.
TEST_F(WindowFrontEnd, TheVolumeAndTheMuteAreRememberedWithTheScale) {
  const testing::TempDir homes("sound-homes");
  const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (homes / "config").string(),
                                        "XDG_STATE_HOME=" + (homes / "state").string()};
  const fs::path state = homes / "state" / "gulborin" / "window.state";
  struct Step {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> keys;
    bool device_at_start;
    const char* left;  // window.state's sound lines afterwards
  };
  const Step steps[] = {
      {"first", {}, {"F4", "F4", "F2"}, true, "volume = 70\nmuted = true\n"},
      // Started muted: nothing opened until a volume key turns the sound on, at 70 - 10.
      {"remembered", {}, {"F3"}, false, "volume = 60\nmuted = false\n"},
      {"asked", {"--volume", "20", "--mute"}, {}, false, "volume = 20\nmuted = true\n"},
      {"unmuted", {"--no-mute"}, {}, true, "volume = 20\nmuted = false\n"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    xvfb::WindowRun run(std::string("sound-") + step.name);
    ASSERT_TRUE(run.ServerUp());
    std::vector<std::string> args = {"--trace-all"};
    args.insert(args.end(), step.args.begin(), step.args.end());
    run.Start({args, env});
    ASSERT_TRUE(run.WaitFor("the title's key wait", live::TitleWaitsForAKey) && run.FocusWindow())
        << run.Diagnostics();
    EXPECT_EQ(fs::exists(run.Dir() / "audio.raw"), step.device_at_start);
    for (const std::string& key : step.keys) ASSERT_TRUE(run.Key(key));
    ASSERT_TRUE(run.Key("q"));
    EXPECT_EQ(run.Game().Wait(), 0) << run.Diagnostics();
    const std::string left = Slurp(state);
    EXPECT_NE(left.find(step.left), std::string::npos) << left;
    EXPECT_NE(left.find("scale = 1\n"), std::string::npos) << left;
  }
}

}  // namespace
}  // namespace gulborin
