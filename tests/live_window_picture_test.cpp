// SPDX-License-Identifier: GPL-2.0-or-later
// The window's picture in play and at 4:3: what it shows is the headless picture of the same
// moment, scaled as the window scales it, with the note of a pause over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "console/input/key_help.h"
#include "console/window/sharp_scale.h"
#include "xvfb_fixture.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using live::Slurp;

using WindowFrontEnd = xvfb::WindowTest;

// At 4:3 the window stretches the frame sharp bilinear: what it shows is the headless
// picture of the same moment put through the same scaler (whose own tests hold it against
// an independent computation), outside the rows the blinking line reaches.
TEST_F(WindowFrontEnd, AtFourToThreeTheFrameIsTheHeadlessPictureSharplyStretched) {
  xvfb::WindowRun run("4x3");
  ASSERT_TRUE(xvfb::TitlePicture(run, {"--trace-all", "--mute", "--aspect", "4:3"}))
      << run.Diagnostics();
  const fs::path& dir = run.Dir();
  ASSERT_EQ(xvfb::HeadlessTitle(dir), 0);
  const std::vector<uint8_t> rgb = xvfb::ReadRgb(dir / "png" / "snap-1500.png");
  ASSERT_EQ(rgb.size(), 640u * 400u * 3u);
  const Picture picture = xvfb::PaletteIndices(rgb);
  SharpScaler scaler({640, 480});
  std::vector<uint32_t> expected(640 * 480);
  scaler.Scale(picture, expected.data(), 640 * 4);
  const std::vector<uint8_t> shown = xvfb::ReadRgb(dir / "window.png");
  ASSERT_EQ(shown.size(), 640u * 480u * 3u) << "the window is not 640x480 at --scale 1, 4:3";
  std::set<int> skipped;  // output rows that a blinking text row reaches
  for (const int row : xvfb::BlinkingRows(Slurp(dir / "dump.txt"))) {
    const RowSpan reached = scaler.RowsOf((row - 1) * 16, row * 16 - 1);
    for (int y = reached.first; y < reached.first + reached.count; ++y) skipped.insert(y);
  }
  const xvfb::Difference difference = xvfb::Compare(
      shown, 640,
      [&](int x, int y) -> std::optional<uint32_t> {
        if (skipped.count(y)) return std::nullopt;
        return expected[static_cast<size_t>(y) * 640 + static_cast<size_t>(x)] & 0xFFFFFF;
      },
      1);
  EXPECT_EQ(difference.pixels, 0) << "first at " << difference.first;
}

// In play, the window moved to the screen's corner and made w x h; the cannon moved once it
// has its new size, then the pause, and the window's picture of it (paused.png), and the
// time of the last operation before the pause. The game is ended after. Whether all of that
// went.
bool PauseAfterAResize(xvfb::WindowRun& run, const std::string& env, bool aspect_4_3, int w, int h,
                       int64_t& paused_at_us) {
  if (!run.ServerUp()) return false;
  std::vector<std::string> args = {"--trace-all", "--mute", "--record",
                                   (run.Dir() / "rec.txt").string()};
  if (aspect_4_3) args.push_back("--aspect=4:3");
  xvfb::GameStart start{args};
  if (!env.empty()) start.env.push_back(env);
  run.Start(start);
  if (!run.WaitFor("the title's wait for a key", live::TitleWaitsForAKey) || !run.FocusWindow() ||
      !run.Key("space") || !run.WaitFor("the first wave", xvfb::WaveShown)) {
    return false;
  }
  const std::string window = std::to_string(run.Window());
  if (!run.Xdotool({"windowmove", "--sync", window, "0", "0"}) ||
      !run.Xdotool({"windowsize", "--sync", window, std::to_string(w), std::to_string(h)})) {
    return false;
  }
  // The cannon moves only once the window has its new size.
  return run.KeyDown("Right") && run.WaitFor("the cannon to move", xvfb::CannonMoved) &&
         run.KeyUp("Right") && run.Key("F1") && run.WaitForStill() &&
         (paused_at_us = xvfb::LastTime(run.Trace())) >= 0 && run.Capture("paused.png") &&
         run.Terminate() >= 0;
}

// The frame at twice its size in a w x h window, centred on black: sharply stretched at
// 4:3, each dot doubled otherwise; and the window rows a blinking text row reaches.
struct Letterbox {
  int x = 0, y = 0, w = 0, h = 0;  // the frame's place in the window
  std::vector<uint32_t> argb;
  std::vector<bool> blinking;
};
Letterbox Letterboxed(const Picture& picture, const std::set<int>& blinking_rows, bool aspect_4_3,
                      int kW, int kH) {
  Letterbox out;
  out.w = 1280;
  out.h = aspect_4_3 ? 960 : 800;
  out.x = (kW - out.w) / 2;
  out.y = (kH - out.h) / 2;
  out.argb.assign(static_cast<size_t>(kW) * kH, 0);
  out.blinking.assign(static_cast<size_t>(kH), false);
  const int box_w = out.w, box_h = out.h, box_y = out.y;
  std::vector<bool>& blinking = out.blinking;
  uint32_t* box = &out.argb[static_cast<size_t>(out.y) * kW + out.x];
  if (aspect_4_3) {
    SharpScaler scaler({box_w, box_h});
    scaler.Scale(picture, box, kW * 4);
    for (const int row : blinking_rows) {
      const RowSpan reached = scaler.RowsOf((row - 1) * 16, row * 16 - 1);
      for (int y = reached.first; y < reached.first + reached.count; ++y) {
        blinking[static_cast<size_t>(box_y + y)] = true;
      }
    }
  } else {
    for (int y = 0; y < box_h; ++y) {
      for (int x = 0; x < box_w; ++x) {
        box[static_cast<size_t>(y) * kW + x] = Argb(kPalette[picture[(y / 2) * 640 + x / 2]]);
      }
    }
    for (const int row : blinking_rows) {
      for (int y = (row - 1) * 32; y < row * 32; ++y) {
        blinking[static_cast<size_t>(box_y + y)] = true;
      }
    }
  }
  return out;
}

// The window made larger in the middle of play: the frame is drawn again at the new size,
// what changes from then on goes up there, and the note of a pause comes over it. The
// picture at the pause is the headless one of the same moment, scaled into the letterbox
// on black, with the note in place: through the window's own surface (as without a GPU) and
// through SDL's software renderer (the path a GPU's renderer takes), square and at 4:3.
TEST_F(WindowFrontEnd, AfterAResizeInPlayThePausedFrameIsTheHeadlessPictureScaled) {
  struct Case {
    const char* name;
    const char* env;  // the game's environment besides the usual
    bool aspect_4_3;
  };
  const Case cases[] = {
      {"surface", "", false},
      {"surface-4x3", "", true},
      {"renderer", "export SDL_RENDER_DRIVER=software", false},
  };
  // Within the X server's 1280x1024 screen, where import can read it all.
  constexpr int kW = 1280;
  constexpr int kH = 1010;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xvfb::WindowRun run(std::string("resize-") + c.name);
    const fs::path& dir = run.Dir();
    std::ofstream(dir / "A" / "INV.SPD") << " 1        ";
    int64_t at_us = 0;
    ASSERT_TRUE(PauseAfterAResize(run, c.env, c.aspect_4_3, kW, kH, at_us)) << run.Diagnostics();

    // The same moment headless: the last operation before the pause (nothing happens after
    // it until the pause ends).
    char ms[32];
    std::snprintf(ms, sizeof ms, "%lld.%03lld", static_cast<long long>(at_us / 1000),
                  static_cast<long long>(at_us % 1000));
    ASSERT_EQ(xvfb::Headless(
                  dir, {"--input", "rec.txt", "--until", std::to_string(at_us / 1000 + 100)}, ms),
              0);
    fs::path snap;
    for (const auto& entry : fs::directory_iterator(dir / "png")) snap = entry.path();
    const std::vector<uint8_t> rgb = xvfb::ReadRgb(snap);
    ASSERT_EQ(rgb.size(), 640u * 400u * 3u);
    const Picture picture = xvfb::PaletteIndices(rgb);

    const Letterbox box =
        Letterboxed(picture, xvfb::BlinkingRows(Slurp(dir / "dump.txt")), c.aspect_4_3, kW, kH);
    const int box_x = box.x, box_y = box.y, box_w = box.w, box_h = box.h;
    const std::vector<uint32_t>& expected = box.argb;
    const std::vector<bool>& blinking = box.blinking;
    // The pause's keys on its note: lines of 8x16-dot letters with 8 dots round them, at
    // twice the size, in the middle of the frame's width, its middle a third of the way
    // down unless that would put its top over the score line (the frame's first 16 of 400
    // dot rows) or above the frame.
    size_t widest = 0, lines = 0;
    std::istringstream help(PauseHelp(KeyMap(KeyConsole::Window)));
    for (std::string line; std::getline(help, line); ++lines) widest = std::max(widest, line.size());
    ASSERT_GT(lines, 10u) << "the keys, a line each";
    const int note_w = static_cast<int>(widest * 8 + 16) * 2;
    const int note_h = static_cast<int>(lines * 16 + 16) * 2;
    const int note_x = box_x + (box_w - note_w) / 2;
    const int note_y = box_y + std::max(box_h / 3 - note_h / 2, 16 * box_h / 400);

    const std::vector<uint8_t> shown = xvfb::ReadRgb(dir / "paused.png");
    ASSERT_EQ(shown.size(), static_cast<size_t>(kW) * kH * 3) << "the window is not 1280x1010";
    const auto is = [&](size_t i, Rgb colour) {
      return shown[i * 3] == colour.r && shown[i * 3 + 1] == colour.g &&
             shown[i * 3 + 2] == colour.b;
    };
    int off_note = 0;
    const xvfb::Difference difference = xvfb::Compare(
        shown, kW,
        [&](int x, int y) -> std::optional<uint32_t> {
          const size_t i = static_cast<size_t>(y) * kW + static_cast<size_t>(x);
          if (x >= note_x && x < note_x + note_w && y >= note_y && y < note_y + note_h) {
            const bool edge =
                x == note_x || x == note_x + note_w - 1 || y == note_y || y == note_y + note_h - 1;
            if (!(is(i, kPalette[7]) || (!edge && is(i, kPalette[1])))) ++off_note;
            return std::nullopt;
          }
          if (blinking[static_cast<size_t>(y)]) return std::nullopt;
          return expected[i];
        },
        c.aspect_4_3 ? 1 : 0);
    EXPECT_EQ(difference.pixels, 0) << "first at " << difference.first;
    EXPECT_EQ(off_note, 0) << "the note is white on blue with a white edge";
  }
}

}  // namespace
}  // namespace gulborin
