// SPDX-License-Identifier: GPL-2.0-or-later
// The window's one drawing path, on SDL's offscreen driver: into the window's surface and
// through a renderer's texture alike, each frame must leave the window showing the
// picture scaled into its letterbox with the note over it, however the frames came.
#include "console/window/window_drawing.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "console/headless/headless_host.h"
#include "console/window/scanlines.h"
#include "console/window/window_geometry.h"

namespace gulborin {
namespace {

using Pixels = std::vector<uint32_t>;

// The part of the drawing that can change while the window is open, unlike the aspect, which is
// handed over in Open. With fill the picture goes into FillBox instead of Letterbox.
struct Look {
  bool fill = false;
  bool crt = false;
};

// One window to test. The look is only the one it starts with, as the test flips both halves
// midway.
struct Case {
  const char* name;
  const char* render_driver;  // nullptr: SDL's own choice, which offscreen gives no GPU for
  Size window;
  bool aspect_4_3;
  Look look = {};
};

// What the window must show: black, the picture in the letterbox (or filling the window),
// the note over it.
Pixels Expected(const Frame& frame, const Case& c, Look look) {
  // Shifts 16, 8 and 0 with a full alpha byte give ARGB words, the layout Shown returns, so the
  // two can be compared word for word.
  const auto argb = PaletteWords(16, 8, 0, 0xFF000000u);
  const Rect box = look.fill ? FillBox(c.window, c.aspect_4_3) : Letterbox(c.window, c.aspect_4_3);
  Pixels out(static_cast<size_t>(c.window.w) * c.window.h, 0xFF000000u);
  const auto at = [&](int x, int y) -> uint32_t& {
    return out[static_cast<size_t>(y) * c.window.w + x];
  };
  // Whole means the same multiple both ways: 1280x800 is twice 640x400, while a width of 1000
  // leaves a remainder of 360. Without 4:3, whole multiples and boxes narrower than the plane take
  // the plain branch; the rest go through the scaler.
  const bool whole = box.w % kPlaneWidth == 0 && box.h == box.w / kPlaneWidth * kPlaneHeight;
  if (c.aspect_4_3 || (!whole && box.w >= kPlaneWidth)) {
    SharpScaler scaler({box.w, box.h}, look.crt);
    Pixels scaled(static_cast<size_t>(box.w) * box.h);
    scaler.Scale(frame.picture, scaled.data(), box.w * 4);
    for (int y = 0; y < box.h; ++y)
      for (int x = 0; x < box.w; ++x) at(box.x + x, box.y + y) = scaled[static_cast<size_t>(y) * box.w + x];
  } else {
    // Each dot a block, or the nearest dot; the look dims whole rows.
    const std::vector<uint16_t> shades =
        look.crt ? ScanlineShades(box.h) : std::vector<uint16_t>(box.h, kFullBright);
    // Integer division picks the source dot: at 1280 wide, x 4 and 5 both give dot 2; at 500 wide,
    // x 3 gives dot 3 and x 4 gives dot 5, so dot 4 drops out.
    for (int y = 0; y < box.h; ++y)
      for (int x = 0; x < box.w; ++x)
        at(box.x + x, box.y + y) = Shaded(
            argb[frame.picture[static_cast<size_t>(y * kPlaneHeight / box.h) * kPlaneWidth +
                               x * kPlaneWidth / box.w] & 7],
            shades[static_cast<size_t>(y)]);
  }
  if (!frame.note.text.empty()) {
    const Rect place = NotePlace(frame.note, box, FrameShape(c.aspect_4_3));
    // The note is drawn straight into the finished picture: the pointer is the top left dot of its
    // place, and the row stride is the window's, not the note's.
    DrawNoteDots(frame.note, place, place, reinterpret_cast<uint8_t*>(&at(place.x, place.y)),
                 c.window.w * 4, argb);
  }
  return out;
}

class WindowDrawingTest : public ::testing::TestWithParam<Case> {
 protected:
  // SDL takes the driver names from the environment, so they have to be set before the video
  // subsystem starts and the drawing opens.
  void SetUp() override {
    const Case& c = GetParam();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (c.render_driver) {
      setenv("SDL_RENDER_DRIVER", c.render_driver, 1);
    } else {
      unsetenv("SDL_RENDER_DRIVER");
    }
    // Where the offscreen driver can't start, the case is skipped, not failed. TearDown still runs
    // then, hence its check for a window.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << SDL_GetError();
    window_ = SDL_CreateWindow("test", 0, 0, c.window.w, c.window.h, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    std::string why;
    ASSERT_TRUE(drawing_.Open(window_, c.aspect_4_3, why)) << why;
    look_ = c.look;
    drawing_.SetLook(look_.fill, look_.crt);
    console_.SetScreen();
    console_.ClearScreen();
  }
  void TearDown() override {
    // The drawing was opened on the window, so it closes before the window is destroyed.
    drawing_.Close();
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    unsetenv("SDL_RENDER_DRIVER");
    unsetenv("SDL_VIDEODRIVER");
  }

  // What the window shows now.
  Pixels Shown() {
    const Size size = GetParam().window;
    Pixels out(static_cast<size_t>(size.w) * size.h);
    // A window that has a renderer is read back through it; without one, the picture is in the
    // window's surface.
    if (SDL_Renderer* renderer = SDL_GetRenderer(window_)) {
      EXPECT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(),
                                     size.w * 4),
                0)
          << SDL_GetError();
      return out;
    }
    const SDL_Surface* surface = SDL_GetWindowSurface(window_);
    // Rows step by the surface's pitch in bytes, which may be more than width times 4. The top
    // byte is forced on, because a surface without alpha need not fill it.
    for (int y = 0; y < size.h; ++y)
      for (int x = 0; x < size.w; ++x)
        out[static_cast<size_t>(y) * size.w + x] =
            0xFF000000u | reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(
                              surface->pixels) + static_cast<ptrdiff_t>(y) * surface->pitch)[x];
    return out;
  }

  SDL_Window* window_ = nullptr;
  WindowDrawing drawing_;
  Look look_;
  // Members are built in the order declared and console_ is constructed from host_, so host_ has
  // to come first.
  HeadlessHost host_{HeadlessOptions{}};
  Console console_{host_, ConsoleConfig{}};
  FrameBuilder frames_;
};

// The steps share one console, builder and window, so each frame starts from what the last one
// left. The whole window is compared every time, which catches dots a partial redraw missed, such
// as those of an old note.
TEST_P(WindowDrawingTest, EachFrameLeavesThePictureScaledWithTheNoteOverIt) {
  struct Step {
    const char* what;
    void (*change)(Console&, FrameBuilder&);
    bool toggle_look = false;  // fill and the CRT look the other way from here on
  };
  const Step steps[] = {
      {"the first picture",
       [](Console& c, FrameBuilder&) {
         c.DrawBox(0, 0, 639, 15, 1, true);
         c.Locate(1, 3), c.SetColour(7), c.PrintText("SCORE 00000");
         c.Locate(22, 40), c.PrintText("^");
       }},
      {"a note", [](Console&, FrameBuilder& f) { f.SetNote("PAUSED"); }},
      {"text changing beneath the note and away from it",
       [](Console& c, FrameBuilder&) {
         c.Locate(9, 30), c.SetColour(6), c.PrintText("INVADERS INVADERS");
         c.Locate(22, 40), c.PrintText(" ^");
       }},
      {"another note", [](Console&, FrameBuilder& f) { f.SetNote("VOLUME 100"); }},
      {"the note gone", [](Console&, FrameBuilder& f) { f.SetNote(""); }},
      {"the plane", [](Console& c, FrameBuilder&) { c.DrawBox(100, 120, 300, 160, 4, true); }},
      {"the fill and the look turned the other way, with a note",
       [](Console&, FrameBuilder& f) { f.SetNote("FILL"); }, true},
      {"a change in the new look", [](Console& c, FrameBuilder&) {
         c.Locate(12, 10), c.SetColour(5), c.PrintText("WAVE 2");
       }},
      {"the note gone in the new look", [](Console&, FrameBuilder& f) { f.SetNote(""); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(console_, frames_);
    if (step.toggle_look) {
      // A case that starts with {true, false} goes on with {false, true}. If the box shrinks, the
      // dots now outside it have to turn black.
      look_ = {!look_.fill, !look_.crt};
      drawing_.SetLook(look_.fill, look_.crt);
    }
    const Frame frame = frames_.Build(console_, 0, true);
    drawing_.Show(frame);
    const Pixels expected = Expected(frame, GetParam(), look_);
    const Pixels shown = Shown();
    ASSERT_EQ(shown.size(), expected.size());
    size_t wrong = 0;
    size_t first = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
      // wrong counts mismatches only, and its old value of 0 marks the first one. The message
      // turns that index back into x and y: 2605 in a window 1300 wide is 5,2.
      if (shown[i] != expected[i] && wrong++ == 0) first = i;
    }
    const int w = GetParam().window.w;
    EXPECT_EQ(wrong, 0u) << "first at " << first % w << "," << first / w;
  }
}

// The sizes reach the different branches of Expected: 1300x820 has room for 1280x800 with margins,
// 500x320 is smaller than the plane, and 1000x700 filled falls between multiples. Each case name
// becomes part of a test name, so it has to be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Targets, WindowDrawingTest,
    ::testing::Values(Case{"SurfaceScale1", nullptr, {640, 400}, false},
                      Case{"SurfaceScale2Letterboxed", nullptr, {1300, 820}, false},
                      Case{"Surface4To3", nullptr, {900, 700}, true},
                      Case{"SurfaceSmallerThanTheFrame", nullptr, {500, 320}, false},
                      Case{"TextureScale2Letterboxed", "software", {1300, 820}, false},
                      Case{"Texture4To3", "software", {900, 700}, true},
                      // Filling between whole multiples, and the CRT look's gaps.
                      Case{"SurfaceFill", nullptr, {1000, 700}, false, {true, false}},
                      Case{"SurfaceFillWholeMultiple", nullptr, {1300, 800}, false, {true, false}},
                      Case{"SurfaceCrtScale3", nullptr, {1920, 1200}, false, {false, true}},
                      Case{"SurfaceFillCrt4To3", nullptr, {1100, 900}, true, {true, true}},
                      Case{"TextureFillCrt", "software", {1500, 1000}, false, {true, true}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace gulborin
