// SPDX-License-Identifier: GPL-2.0-or-later
// The window console: the game in an SDL2 window, on the real-time core.
//
// It sleeps in SDL's event wait when the wait is long, a precise sleep when short; the
// picture goes up at most once per display refresh, and presenting never waits for vertical
// sync, so the game's pace does not depend on the display.
#include "console/window/window_host.h"

#include <algorithm>
#include <iostream>
#include <string>
#include <utility>

#include "console/window/display_lost.h"
#include "console/window/window_display.h"
#include "console/window/window_front_end.h"
#include "console/window/window_geometry.h"
#include "console/window/window_sleep.h"
#include "console/window/window_state.h"

namespace gulborin {

namespace {

// The desktop less its panels, of the display the window is on; 0x0 when unknown.
Size UsableDesktop(int display) {
  SDL_Rect usable{0, 0, 0, 0};
  if (display < 0 || (SDL_GetDisplayUsableBounds(display, &usable) != 0 &&
                      SDL_GetDisplayBounds(display, &usable) != 0)) {
    return {};
  }
  return {usable.w, usable.h};
}

// The scale as the player asked for it, and where.
std::string AskedScale(ScaleFrom from, int scale) {
  const std::string n = std::to_string(scale);
  switch (from) {
    case ScaleFrom::CommandLine:
      return "--scale " + n;
    case ScaleFrom::SettingsFile:
      return "the settings file's scale " + n;
    case ScaleFrom::Remembered:
      return "the scale " + n + " remembered in " + WindowStatePath().string();
    case ScaleFrom::Window:
      break;
  }
  return "scale " + n;
}

}  // namespace

void WindowFrontEnd::RememberLeftWindow() const {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  WindowState state{opened_scale_, full, volume_, muted_};
  if (!full) {
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    const Size shape = FrameShape(options_.aspect_4_3);
    state.scale = std::clamp(std::min(w / shape.w, h / shape.h), 1, 16);
  }
  // A window made larger than the desktop by hand is remembered at what fits it.
  const Size desktop = UsableDesktop(SDL_GetWindowDisplayIndex(window_));
  if (desktop.w > 0) {
    bool clamped = false;
    state.scale = FittingScale(state.scale, desktop, options_.aspect_4_3, clamped);
  }
  std::string why;
  RememberWindowState(state, why);
}

WindowFrontEnd::~WindowFrontEnd() {
  end_watcher_.reset();
  if (DisplayLost()) return;  // nothing of the window can be closed any more
  if (window_) RememberLeftWindow();
  for (SDL_GameController* c : controllers_) SDL_GameControllerClose(c);
  drawing_.Close();
  if (window_) SDL_DestroyWindow(window_);
  if (sdl_video_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER);
}

bool WindowFrontEnd::Open(const WindowOptions& options, std::string& why) {
  options_ = options;
  fill_ = options.fill;
  input_ = WindowInput(options.focus_pause);
  SetHints();
  if (!SessionHasDisplay() || SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    why = DisplayMissing();
    return false;
  }
  sdl_video_ = true;
  if (!DrawsSomewhere()) {
    why = DisplayMissing();
    return false;
  }
  // A controller is a nicety; without the subsystem the keyboard still works.
  SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);

  const Size shape = FrameShape(options.aspect_4_3);
  // Fullscreen too: leaving it gives the window this scale.
  const Size desktop = UsableDesktop(0);
  int scale = options.scale;
  if (scale <= 0) {
    scale = desktop.w > 0 ? DefaultScale(desktop, options.aspect_4_3) : 1;
  } else if (desktop.w > 0) {
    bool clamped = false;
    scale = FittingScale(scale, desktop, options.aspect_4_3, clamped);
    if (clamped) {
      std::cerr << "gulborin: " << AskedScale(options.scale_from, options.scale)
                << " does not fit the desktop (" << desktop.w << "x" << desktop.h << "); using "
                << scale << "\n";
    }
  }
  opened_scale_ = scale;
  volume_ = options.live.volume;
  muted_ = options.live.mute;
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("GULBORIN", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             shape.w * scale, shape.h * scale, flags);
  if (!window_) {
    why = std::string("cannot open the window: ") + SDL_GetError();
    return false;
  }
  KeepGoingWhenTheDisplayIsLost(window_);
  SetIcon(window_);
  if (!drawing_.Open(window_, options.aspect_4_3, why)) return false;
  // One frame at scale 1: smaller, its dots would no longer be whole. Only now: making the
  // renderer may rebuild the X window, and the new one would lack the hint.
  SDL_SetWindowMinimumSize(window_, shape.w, shape.h);

  SDL_ShowWindow(window_);
  // A pointer over the game would cover its dots: the game has no use for the mouse.
  SDL_ShowCursor(SDL_DISABLE);
  UpdateRefresh();
  // Printable keys arrive as text in the player's layout; see WindowInput for the input
  // method.
  SDL_StartTextInput();
  for (int i = 0; i < SDL_NumJoysticks(); ++i) OpenController(i);
  end_watcher_ = std::make_unique<EndWatcher>();
  x_wait_ = std::make_unique<XWait>(window_);
  drawing_.Clear();
  return true;
}

void WindowFrontEnd::UpdateRefresh() {
  SDL_DisplayMode mode{};
  const int display = SDL_GetWindowDisplayIndex(window_);
  int hz = 60;
  if (display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0) {
    hz = mode.refresh_rate;
  }
  refresh_ = std::chrono::microseconds(1'000'000 / std::clamp(hz, 24, 500));
}

void WindowFrontEnd::Present(const Frame& frame) {
  if (DisplayLost()) return;
  if (std::exchange(needs_show_, false)) drawing_.ShowAgain();
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  drawing_.SetLook(fill_.value_or(full), options_.crt);
  drawing_.Show(frame);
}

bool WindowFrontEnd::Sleep(WallTime wake) {
  return SleepInWindow(wake, *x_wait_, !controllers_.empty(), pumped_);
}

std::unique_ptr<Host> OpenWindowHost(const WindowOptions& options, std::string& why) {
  auto window = std::make_unique<WindowFrontEnd>();
  WindowFrontEnd& opening = *window;
  // The core first, so that the end signals are in place from the start.
  auto host = std::make_unique<LiveCore>(std::move(window), options.live);
  if (!opening.Open(options, why)) return nullptr;
  if (!options.live.start_warning.empty()) std::cerr << options.live.start_warning << "\n";
  if (!host->OpenSound(why)) std::cerr << "gulborin: " << why << "\n";
  why.clear();
  return host;
}

}  // namespace gulborin
