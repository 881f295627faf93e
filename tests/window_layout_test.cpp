// SPDX-License-Identifier: GPL-2.0-or-later
// The window's arithmetic: start-up scale, letterbox, the clock mapping and where
// screenshots go.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "console/real_time/virtual_pace.h"
#include "console/window/window_geometry.h"
#include "temp_dir.h"

namespace gulborin {
namespace {

// Checks the arithmetic behind the window with tables of inputs and expected results, so most of
// it needs neither a display nor a wait. The scale and letterbox tests work from a frame of
// 640x400 at scale 1, or 640x480 when 4:3 is asked for. The VirtualPace tests pin a virtual
// microsecond count to one wall-clock moment with Rebase, then ask for conversions around that
// moment. The screenshot test is the one that touches the disk, because the name chosen depends on
// which files already exist.
TEST(WindowGeometry, DefaultScaleLeavesRoomOnTheDesktop) {
  struct Case {
    Size desktop;
    bool aspect_4_3;
    int scale;
  };
  // On 2560x1400, scale 3 needs 1920x1200 and fits, while 4 would need 1600 rows. The two 4:3 rows
  // bracket the allowance for the title bar: scale 2 takes 960 rows, so 90 spare rows are enough
  // and 40 are not.
  const std::vector<Case> cases = {
      {{1280, 1024}, false, 1},  // 1280 wide would leave nothing for the frame
      {{1920, 1050}, false, 2}, {{2560, 1400}, false, 3}, {{3840, 2100}, false, 5},
      {{1920, 1050}, true, 2},  {{1920, 1000}, true, 1},  // 2 x 480 and a title bar: too tall
      {{800, 600}, false, 1},   {{320, 200}, false, 1},   // never below 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.desktop.w) + "x" + std::to_string(c.desktop.h) +
                 (c.aspect_4_3 ? " 4:3" : ""));
    EXPECT_EQ(DefaultScale(c.desktop, c.aspect_4_3), c.scale);
  }
}

TEST(WindowGeometry, AScaleTooLargeForTheDesktopIsClampedToTheLargestThatFits) {
  struct Case {
    const char* name;
    int asked;
    Size desktop;
    bool aspect_4_3;
    int scale;
    bool clamped;
  };
  // The flag reports that the request was changed, not that the result fits: on 600x380 even scale
  // 1 is too large, yet asking for 4 gives 1 and sets it.
  const Case cases[] = {
      {"3 on 1080p: 1200 rows would not fit", 3, {1920, 1050}, false, 2, true},
      {"2 on 1080p fits", 2, {1920, 1050}, false, 2, false},
      {"1 always stays", 1, {800, 500}, false, 1, false},
      {"smaller than one frame: 1, not 0", 4, {600, 380}, false, 1, true},
      {"4:3 is taller: 2 does not fit 1024x768", 2, {1024, 740}, true, 1, true},
      {"16 on a 4K desktop: 5", 16, {3840, 2100}, false, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the expected value, so a call that leaves the flag unwritten fails
    // in either case.
    bool clamped = !c.clamped;
    EXPECT_EQ(FittingScale(c.asked, c.desktop, c.aspect_4_3, clamped), c.scale);
    EXPECT_EQ(clamped, c.clamped);
  }
}

TEST(WindowGeometry, LetterboxKeepsWholeMultiplesCentred) {
  struct Case {
    Size output;
    bool aspect_4_3;
    Rect frame;
  };
  // Unlike the start-up scale, this leaves no margin: 1280x800 is filled at scale 2. For 1300x900
  // the offsets are (1300 - 1280) / 2 = 10 and (900 - 800) / 2 = 50.
  const std::vector<Case> cases = {
      {{640, 400}, false, {0, 0, 640, 400}},
      {{1280, 800}, false, {0, 0, 1280, 800}},    // a HiDPI window of 640x400 points
      {{1300, 900}, false, {10, 50, 1280, 800}},  // spare room is split evenly
      {{1920, 1080}, false, {320, 140, 1280, 800}},
      {{1920, 1080}, true, {320, 60, 1280, 960}},  // 400 lines stretched to a 4:3 shape
      {{640, 480}, true, {0, 0, 640, 480}},
      {{320, 400}, false, {0, 100, 320, 200}},  // smaller than scale 1: shrunk in shape
      {{640, 200}, false, {160, 0, 320, 200}},
      {{0, 0}, false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.output.w) + "x" + std::to_string(c.output.h) +
                 (c.aspect_4_3 ? " 4:3" : ""));
    const Rect r = Letterbox(c.output, c.aspect_4_3);
    EXPECT_EQ(r, c.frame) << r.x << "," << r.y << " " << r.w << "x" << r.h;
  }
}

// Filling, the frame takes the whole of the side that limits it, whatever the multiple, and
// keeps its shape.
TEST(WindowGeometry, FillTakesTheLimitingSideWholeAndKeepsTheShape) {
  struct Case {
    Size output;
    bool aspect_4_3;
    Rect frame;
  };
  const std::vector<Case> cases = {
      {{1920, 1080}, false, {96, 0, 1728, 1080}},
      {{1366, 768}, false, {69, 0, 1228, 768}},
      {{1280, 800}, false, {0, 0, 1280, 800}},  // a whole multiple exactly
      {{1920, 1200}, false, {0, 0, 1920, 1200}},
      {{1920, 1080}, true, {240, 0, 1440, 1080}},
      {{1000, 2000}, false, {0, 687, 1000, 625}},  // a phone upright: the width limits it
      {{1000, 2000}, true, {0, 625, 1000, 750}},
      {{320, 400}, false, {0, 100, 320, 200}},
      {{0, 0}, false, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.output.w) + "x" + std::to_string(c.output.h) +
                 (c.aspect_4_3 ? " 4:3" : ""));
    const Rect r = FillBox(c.output, c.aspect_4_3);
    EXPECT_EQ(r, c.frame) << r.x << "," << r.y << " " << r.w << "x" << r.h;
  }
}

TEST(VirtualPace, FollowsTheWallClockAndMovesOnlyAfterAStall) {
  using Clock = VirtualPace::Clock;
  using std::chrono::microseconds;
  using std::chrono::nanoseconds;
  const Clock::time_point t0 = Clock::now();
  VirtualPace pace;
  pace.Rebase(5'000'000, t0);
  EXPECT_EQ(pace.WallOf(5'001'500), t0 + microseconds(1500));
  // A moment between two microseconds is seen from the next one.
  EXPECT_EQ(pace.VirtualAt(t0 + nanoseconds(1)), 5'000'001);
  // Exactly 2 us gains nothing from rounding up, and -1.5 us below rounds up to -1, where rounding
  // down would give 4'999'998.
  EXPECT_EQ(pace.VirtualAt(t0 + nanoseconds(2000)), 5'000'002);
  EXPECT_EQ(pace.VirtualAt(t0 - nanoseconds(1500)), 4'999'999);

  // Behind by less than a stall: the game catches up by not sleeping.
  EXPECT_FALSE(pace.RebaseAfterStall(5'000'000, t0 + microseconds(VirtualPace::kStallUs)));
  // A refused rebase must leave the old mapping as it was; a lag of exactly kStallUs is still
  // refused.
  EXPECT_EQ(pace.WallOf(5'000'000), t0);
  // Further behind: virtual 5.01 s is now, and nothing is fast-forwarded.
  const Clock::time_point late = t0 + microseconds(400'000);
  // Virtual 5'010'000 was due 10 ms after t0, so at 400 ms the game is 390 ms behind.
  EXPECT_TRUE(pace.RebaseAfterStall(5'010'000, late));
  EXPECT_EQ(pace.WallOf(5'010'000), late);
  EXPECT_EQ(pace.WallOf(5'011'500), late + microseconds(1500));
}

TEST(VirtualPace, InputTakesEffectInsideTheWaitItArrivedIn) {
  using Clock = VirtualPace::Clock;
  using std::chrono::microseconds;
  const Clock::time_point t0 = Clock::now();
  VirtualPace pace;
  pace.Rebase(1000, t0);
  struct Case {
    const char* name;
    int64_t arrived_us;  // virtual time of its arrival on the wall clock
    int64_t at_us;
  };
  // A wait from 2000 to 3500.
  const std::vector<Case> cases = {
      {"during the wait: when it arrived", 2700, 2700},
      {"before the wait began (the game was busy): just after its start", 1200, 2001},
      {"at the wait's start: not before the instant's operations are done", 2000, 2001},
      {"after the wait's end (woken late): at its end", 3900, 3500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Virtual 1000 sits at t0, so subtracting 1000 turns the arrival into a wall offset. The
    // result is held within 2001..3500.
    EXPECT_EQ(pace.InputTime(t0 + microseconds(c.arrived_us - 1000), 2000, 3500), c.at_us);
  }
}

TEST(Screenshot, DirectoryAndNameWithoutOverwriting) {
  EXPECT_EQ(ScreenshotDirectory("/data", "/home/u", "/pw"), "/data/gulborin/screenshots");
  EXPECT_EQ(ScreenshotDirectory("relative", "/home/u", "/pw"),
            "/home/u/.local/share/gulborin/screenshots");
  EXPECT_EQ(ScreenshotDirectory(nullptr, "home/u", "/pw"), "/pw/.local/share/gulborin/screenshots");
  EXPECT_EQ(ScreenshotDirectory(nullptr, nullptr, nullptr), "");

  const testing::TempDir temp("screenshot-names");
  const std::filesystem::path& dir = temp.path();
  const auto when = std::chrono::system_clock::now();
  const std::filesystem::path first = ScreenshotPath(dir, when);
  // gulborin-YYYYMMDD-HHMMSS.png
  const std::string name = first.filename().string();
  const std::string shape = "gulborin-dddddddd-dddddd.png";
  bool fits = name.size() == shape.size();
  for (size_t i = 0; fits && i < shape.size(); ++i) {
    fits = shape[i] == 'd' ? name[i] >= '0' && name[i] <= '9' : name[i] == shape[i];
  }
  EXPECT_TRUE(fits) << first;
  std::ofstream(first) << "x";
  const std::filesystem::path second = ScreenshotPath(dir, when);
  EXPECT_EQ(second.filename().string(), first.stem().string() + "-2.png");
}

}  // namespace
}  // namespace gulborin
