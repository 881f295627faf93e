// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/window/display_lost.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>

namespace gulborin {
namespace {

std::atomic<bool> g_lost{false};

int OnConnectionBroken(Display*) {
  g_lost = true;
  return 0;
}

void GoOn(Display*, void*) { g_lost = true; }

}  // namespace

void KeepGoingWhenTheDisplayIsLost(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  XSetIOErrorHandler(OnConnectionBroken);
  XSetIOErrorExitHandler(info.info.x11.display, GoOn, nullptr);
}

bool DisplayLost() { return g_lost; }

}  // namespace gulborin
