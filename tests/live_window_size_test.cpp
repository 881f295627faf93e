// SPDX-License-Identifier: GPL-2.0-or-later
// The window's size: never smaller than one whole frame.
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

}  // namespace
}  // namespace gulborin
