// SPDX-License-Identifier: GPL-2.0-or-later
// The 640x400 picture as the PC-98 shows it: the text layer over the graphics plane.
// The window host and the headless PNG snapshots both render through here.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "console/machine/console.h"

namespace gulborin {

struct Rgb {
  uint8_t r, g, b;
};
// The eight digital colours at full intensity, numbered as the game numbers them.
extern const std::array<Rgb, 8> kPalette;

// One colour number 0..7 per dot, row by row: kPlaneWidth * kPlaneHeight entries.
using Picture = std::vector<uint8_t>;

// Blinking text is hidden for the last quarter of every 1.8 s cycle of virtual time.
inline constexpr int64_t kBlinkCycleUs = 1'800'000;
bool BlinkHidden(int64_t at_us);
// The first virtual time after at_us at which BlinkHidden changes.
int64_t NextBlinkChange(int64_t at_us);

void RenderPicture(const Console& console, int64_t at_us, Picture& out);
// The same in two steps, so that the plane is only drawn again when it changed: the
// graphics plane alone, the backdrop applied ...
void RenderPlane(const Console& console, Picture& out);
// ... and the text layer over a picture that holds it.
void RenderText(const Console& console, int64_t at_us, Picture& out);
// One text row of it (1-based), its 16 dot rows alone: a character never reaches into
// the next row. `hidden`: BlinkHidden at the picture's time.
void RenderTextRow(const Console& console, int row, bool hidden, Picture& out);

// Writes a picture as a 640x400 indexed-colour PNG: a palette of the eight colours of
// kPalette and one 8-bit index a dot, deflated. False (with errno set) when the file fails.
bool WritePng(const std::filesystem::path& path, const Picture& picture);
// An 8-bit RGBA PNG of width x height dots, four bytes a dot, row by row (the icon).
bool WriteRgbaPng(const std::filesystem::path& path, int width, int height,
                  const std::vector<uint8_t>& rgba);

}  // namespace gulborin
