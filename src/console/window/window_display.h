// SPDX-License-Identifier: GPL-2.0-or-later
// Which display and driver the window opens on, and what to tell the player when there is
// none; the hints the window is opened with.
#pragma once

#include <SDL.h>

#include <string>

namespace gulborin {

// Set and not empty.
bool EnvironmentSet(const char* name);
// X11 or Wayland to open a window on (or a driver the user named).
bool SessionHasDisplay();
// Why no window could be opened, in one line.
std::string DisplayMissing();
// The driver SDL opened draws somewhere a player can see.
bool DrawsSomewhere();
// Chooses the driver and sets the hints the window is opened with.
void SetHints();
// The game's own invader as the window's icon.
void SetIcon(SDL_Window* window);
// OpenGL drawn by the CPU (Mesa's llvmpipe in a virtual machine, under Xvfb, over remote
// X): its threads cost far more than copying one small frame to the window directly.
bool DrawnBySoftware(SDL_Renderer* renderer);

}  // namespace gulborin
