// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/window/x_wait.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <poll.h>

namespace gulborin {

XWait::XWait(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    display_ = info.info.x11.display;
  }
}

bool XWait::Wait(int timeout_ms, int also) const {
  auto* display = static_cast<Display*>(display_);
  // Events Xlib read while it waited for a reply (presenting syncs) are in its queue, not on
  // the connection.
  if (XPending(display) > 0) return true;
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {also, POLLIN, 0}};
  return ::poll(fds, also >= 0 ? 2 : 1, timeout_ms) != 0;
}

}  // namespace gulborin
