// SPDX-License-Identifier: GPL-2.0-or-later
// Where the 640x400 frame goes: the window's size at start and the letterbox inside
// whatever the window has become. Pure arithmetic, so that it can be checked without a
// display.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "console/real_time/frame.h"

namespace gulborin {

// The frame's shape: 640x400 with square pixels, or 640x480 as a 4:3 monitor showed it.
Size FrameShape(bool aspect_4_3);

// The largest integer scale whose window, with room left for the window's frame and the
// desktop's panels, fits the usable desktop; at least 1.
int DefaultScale(Size usable_desktop, bool aspect_4_3);

// The scale the window opens at: the one asked for, unless its window would not fit the
// usable desktop (the title bar off screen), when the largest that fits; `clamped` says so.
int FittingScale(int asked, Size usable_desktop, bool aspect_4_3, bool& clamped);

// The frame's place in an output of the given size in pixels: the largest integer scale of
// the shape that fits, centred; when not even scale 1 fits, the largest size of the same
// shape that does.
Rect Letterbox(Size output, bool aspect_4_3);

// The frame filling the output instead: the largest size of the shape that fits, whole
// multiple or not, centred. A whole multiple where the output allows one exactly, so that
// a screen of such a size is drawn block by block.
Rect FillBox(Size output, bool aspect_4_3);

// Where F12 screenshots go: <data home>/gulborin/screenshots, the data home as drive A:'s
// (relative values ignored, the passwd entry's home last); empty when no home is known.
std::filesystem::path ScreenshotDirectory(const char* xdg_data_home, const char* home,
                                          const char* passwd_home);
// The same with the passwd entry of the user.
std::filesystem::path ScreenshotDirectory(const char* xdg_data_home, const char* home);
// gulborin-YYYYMMDD-HHMMSS.png in local time; a second shot in the same second gets -2,
// -3, ... rather than replacing the first, and a name taken by anything, a dangling link
// included, counts as taken.
std::filesystem::path ScreenshotPath(const std::filesystem::path& directory,
                                     std::chrono::system_clock::time_point when);

}  // namespace gulborin
