// SPDX-License-Identifier: GPL-2.0-or-later
// The X connection broke (the server went away), or another program destroyed the window:
// Xlib would end the program on the spot, without the game's Shutdown and its save. Instead
// the program goes on, the window makes no more X calls, and the game ends as when the
// window is closed.
#pragma once

#include <SDL.h>

namespace gulborin {

// For a window on X11; nothing elsewhere.
void KeepGoingWhenTheDisplayIsLost(SDL_Window* window);
// Looks at a window manager's event (SDL_SYSWMEVENT) for the window's destruction.
void NoteSystemEvent(const SDL_SysWMmsg* message);
// The display or the window is gone: no more X calls.
bool DisplayLost();
// How it went, for the player: once, then nullptr.
const char* TakeLostNote();

}  // namespace gulborin
