// SPDX-License-Identifier: GPL-2.0-or-later
// The window filling the screen in fullscreen: on screens of common sizes the title is the
// headless picture of the same moment in the largest box of its shape, whole multiples block
// by block and the sizes between sharp bilinear, with the CRT look's gaps when asked; F9
// turns the fill off again.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "console/window/scanlines.h"
#include "console/window/sharp_scale.h"
#include "console/window/window_geometry.h"
#include "xvfb_fixture.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using live::Slurp;

class WindowFill : public xvfb::WindowTest {
 protected:
  void SetUp() override {
    xvfb::WindowTest::SetUp();
    if (!IsSkipped() && !live::Have("openbox")) GTEST_SKIP() << "openbox is needed for fullscreen";
  }
};

// Fullscreen is a window manager's to carry out: openbox on the run's display, up once it
// names itself on the root window.
class WindowManager {
 public:
  explicit WindowManager(xvfb::WindowRun& run) {
    if (!run.ServerUp()) return;
    wm_.Start({{"openbox", "--sm-disable"},
               {run.Server().DisplayVariable()},
               {},
               run.Dir() / "openbox.err"});
    up_ = live::PollUntil([&] {
      return xvfb::Output(run.Server(), run.Dir(), {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"})
                 .find("window id") != std::string::npos;
    });
  }
  bool Up() const { return up_; }

 private:
  xvfb::Process wm_;
  bool up_ = false;
};

// The screen as the window must show the title: black, the picture in `box`, and the screen
// rows a blinking text row reaches (left out of the comparison).
struct Screen {
  Size size;
  Rect box;
  std::vector<uint32_t> rgb;
  std::set<int> blinking;
};
Screen Expected(const fs::path& dir, Size size, Rect box, bool crt) {
  EXPECT_EQ(xvfb::HeadlessTitle(dir), 0);
  const std::vector<uint8_t> rgb = xvfb::ReadRgb(dir / "png" / "snap-1500.png");
  EXPECT_EQ(rgb.size(), 640u * 400u * 3u);
  const Picture picture = xvfb::PaletteIndices(rgb);
  Screen out{size, box, std::vector<uint32_t>(static_cast<size_t>(size.w) * size.h, 0), {}};
  uint32_t* top_left = &out.rgb[static_cast<size_t>(box.y) * size.w + box.x];
  const bool whole = box.w % 640 == 0 && box.h == box.w / 640 * 400;
  std::set<int> rows;
  for (const int row : xvfb::BlinkingRows(Slurp(dir / "dump.txt"))) rows.insert(row);
  if (whole) {
    const int k = box.w / 640;
    const std::vector<uint16_t> shades =
        crt ? ScanlineShades(box.h) : std::vector<uint16_t>(static_cast<size_t>(box.h), kFullBright);
    for (int y = 0; y < box.h; ++y) {
      for (int x = 0; x < box.w; ++x) {
        top_left[static_cast<size_t>(y) * size.w + x] =
            Shaded(Argb(kPalette[picture[static_cast<size_t>(y / k) * 640 + x / k] & 7]),
                   shades[static_cast<size_t>(y)]);
      }
    }
    for (const int row : rows) {
      for (int y = (row - 1) * 16 * k; y < row * 16 * k; ++y) out.blinking.insert(box.y + y);
    }
  } else {
    SharpScaler scaler({box.w, box.h}, crt);
    scaler.Scale(picture, top_left, size.w * 4);
    for (const int row : rows) {
      const RowSpan reached = scaler.RowsOf((row - 1) * 16, row * 16 - 1);
      for (int y = reached.first; y < reached.first + reached.count; ++y) {
        out.blinking.insert(box.y + y);
      }
    }
  }
  return out;
}

// How many pixels of the capture differ from the screen expected, and the first of them.
xvfb::Difference Against(const Screen& screen, const fs::path& capture) {
  const std::vector<uint8_t> shown = xvfb::ReadRgb(capture);
  if (shown.size() != screen.rgb.size() * 3) {
    return {-1, "a capture of " + std::to_string(shown.size() / 3) + " pixels"};
  }
  return xvfb::Compare(
      shown, screen.size.w,
      [&](int x, int y) -> std::optional<uint32_t> {
        if (screen.blinking.count(y)) return std::nullopt;
        return screen.rgb[static_cast<size_t>(y) * screen.size.w + x] & 0xFFFFFF;
      },
      1);
}

TEST_F(WindowFill, FullscreenFillsTheSideThatLimitsThePicture) {
  struct Case {
    Size screen;
    std::vector<std::string> args;
    bool fill;  // what the window is to do
    bool crt;
  };
  const std::vector<Case> cases = {
      {{1920, 1080}, {}, true, false},  // filling by default in fullscreen
      {{1366, 768}, {}, true, false},
      {{1280, 800}, {}, true, false},  // a whole multiple exactly
      {{1920, 1080}, {"--look", "crt"}, true, true},
      {{1366, 768}, {"--no-fill"}, false, false},  // the player's whole multiples
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.screen.w) + "x" + std::to_string(c.screen.h) +
                             (c.args.empty() ? "" : c.args.back());
    SCOPED_TRACE(name);
    xvfb::WindowRun run("fill-" + name,
                        std::to_string(c.screen.w) + "x" + std::to_string(c.screen.h) + "x24");
    const WindowManager wm(run);
    ASSERT_TRUE(wm.Up()) << live::Slurp(run.Dir() / "openbox.err");
    std::vector<std::string> args = {"--trace-all", "--mute", "--fullscreen"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_TRUE(xvfb::TitlePicture(run, args)) << run.Diagnostics();
    const Rect box = c.fill ? FillBox(c.screen, false) : Letterbox(c.screen, false);
    if (c.fill) {
      // At least 90 % of the side that limits it; the checks below hold the picture to it.
      EXPECT_TRUE(box.w * 10 >= c.screen.w * 9 || box.h * 10 >= c.screen.h * 9)
          << box.w << "x" << box.h;
    }
    const Screen screen = Expected(run.Dir(), c.screen, box, c.crt);
    const xvfb::Difference difference = Against(screen, run.Dir() / "window.png");
    EXPECT_EQ(difference.pixels, 0) << "first at " << difference.first;
  }
}

// F9 in fullscreen: whole multiples again, letterboxed, from the next picture on.
TEST_F(WindowFill, F9TurnsTheFillOff) {
  const Size size{1920, 1080};
  xvfb::WindowRun run("fill-f9", "1920x1080x24");
  const WindowManager wm(run);
  ASSERT_TRUE(wm.Up()) << live::Slurp(run.Dir() / "openbox.err");
  run.Start({{"--trace-all", "--mute", "--fullscreen"}});
  ASSERT_TRUE(run.WaitFor("the clock past 1.2 s",
                          [](const std::string& trace) { return xvfb::ClockPast(trace, 1'200'000); }))
      << run.Diagnostics();
  ASSERT_TRUE(run.FocusWindow() && run.Key("F9")) << run.Diagnostics();
  const Screen screen = Expected(run.Dir(), size, Letterbox(size, false), false);
  xvfb::Difference difference;
  const bool shown = live::PollUntil([&] {
    if (!run.Capture("window.png")) return false;
    difference = Against(screen, run.Dir() / "window.png");
    return difference.pixels == 0;
  });
  EXPECT_TRUE(shown) << difference.pixels << " pixels differ, the first at " << difference.first
                     << run.Diagnostics();
  EXPECT_NE(run.Terminate(), -1);
}

}  // namespace
}  // namespace gulborin
