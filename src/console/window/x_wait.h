// SPDX-License-Identifier: GPL-2.0-or-later
// A wait on the X connection itself. SDL's event wait pumps its events (the X queue, the
// input devices) three times over for every wait, and the title wakes the window fifty
// times a second; a poll on the connection costs a fraction of that.
#pragma once

#include <SDL.h>

namespace gulborin {

class XWait {
 public:
  // Usable only for a window on X11.
  explicit XWait(SDL_Window* window);
  bool Usable() const { return display_ != nullptr; }
  // Sleeps up to timeout_ms, or until the X connection or `also` has something to read;
  // true when one has (or had already).
  bool Wait(int timeout_ms, int also) const;

 private:
  void* display_ = nullptr;
};

}  // namespace gulborin
