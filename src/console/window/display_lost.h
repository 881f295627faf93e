// SPDX-License-Identifier: GPL-2.0-or-later
// The X connection broke (the server went away): Xlib would end the program on the spot,
// without the game's Shutdown and its save. Instead the program goes on, the window makes
// no more X calls, and the game ends as when the window is closed.
#pragma once

#include <SDL.h>

namespace gulborin {

// For a window on X11; nothing elsewhere.
void KeepGoingWhenTheDisplayIsLost(SDL_Window* window);
bool DisplayLost();

}  // namespace gulborin
