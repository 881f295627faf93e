// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/window/window_display.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string_view>

#include "console/support/shown_text.h"
#include "console/window/window_host.h"
#include "console/window/window_icon.h"

namespace gulborin {
namespace {

// The Wayland compositor's socket: WAYLAND_DISPLAY, a name in XDG_RUNTIME_DIR or a path;
// "wayland-0" when unset, as libwayland takes it.
bool WaylandSocketExists() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  std::string path = name && *name ? name : "wayland-0";
  if (path[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    path = std::string(runtime) + "/" + path;
  }
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Without a compositor's socket SDL's Wayland driver would still try to connect, and
// libwayland writes its failure on the terminal: X11 is asked for at once instead.
void ChooseDriver() {
  if (!EnvironmentSet("SDL_VIDEODRIVER") && EnvironmentSet("DISPLAY") && !WaylandSocketExists()) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  }
}

}  // namespace

bool EnvironmentSet(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

// Without X11 or Wayland there is nothing to open a window on; this is told before SDL
// tries its drivers one by one, each with messages of its own.
bool SessionHasDisplay() {
  return EnvironmentSet("SDL_VIDEODRIVER") || EnvironmentSet("DISPLAY") ||
         (EnvironmentSet("WAYLAND_DISPLAY") && WaylandSocketExists());
}

std::string DisplayMissing() {
  if (!SessionHasDisplay()) {
    return EnvironmentSet("WAYLAND_DISPLAY")
               ? "no display for the window (WAYLAND_DISPLAY names no compositor's socket and "
                 "DISPLAY is not set); use --console terminal or --console headless"
               : "no display for the window (neither DISPLAY nor WAYLAND_DISPLAY is set); use "
                 "--console terminal or --console headless";
  }
  if (!EnvironmentSet("SDL_VIDEODRIVER") && EnvironmentSet("DISPLAY") && !WaylandSocketExists()) {
    // SDL's own reason is about its last driver tried, not about the display.
    return "cannot open the display '" + ShownName(std::getenv("DISPLAY")) +
           "' for the window; use --console terminal or --console headless";
  }
  return "cannot open a display for the window: " + ShownName(SDL_GetError());
}

// SDL falls back on drivers that draw nowhere when there is no display; they count only
// when the user asked for them by name (SDL_VIDEODRIVER).
bool DrawsSomewhere() {
  if (EnvironmentSet("SDL_VIDEODRIVER")) return true;
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) return false;
  const std::string_view name = driver;
  return name != "offscreen" && name != "dummy" && name != "evdev";
}

void SetHints() {
  ChooseDriver();
  // The signals are ours: they end the game through its Shutdown.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "0");
  // A compositor may keep running while the game is up; the game is no video player.
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
}

// The game's own invader as the window's icon (outside an install there is no desktop icon
// to find by name).
void SetIcon(SDL_Window* window) {
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<unsigned char*>(kWindowIconRgba), kWindowIconSize, kWindowIconSize, 32,
      kWindowIconSize * 4, SDL_PIXELFORMAT_RGBA32);
  if (!icon) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

bool DrawnBySoftware(SDL_Renderer* renderer) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
  const std::string_view name = info.name;
  if (name.substr(0, 6) != "opengl") return false;
  using GetString = const unsigned char* (*)(unsigned int);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get_string) return false;
  constexpr unsigned int kGlRenderer = 0x1F01;
  const unsigned char* text = get_string(kGlRenderer);
  if (!text) return false;
  const std::string_view gl = reinterpret_cast<const char*>(text);
  return gl.find("llvmpipe") != gl.npos || gl.find("softpipe") != gl.npos ||
         gl.find("Software Rasterizer") != gl.npos;
}

bool DisplayAvailable() {
  if (!SessionHasDisplay()) return false;
  SetHints();
  if (SDL_VideoInit(nullptr) != 0) return false;
  const bool available = DrawsSomewhere();
  SDL_VideoQuit();
  return available;
}

}  // namespace gulborin
