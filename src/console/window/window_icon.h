// SPDX-License-Identifier: GPL-2.0-or-later
// The window's icon, drawn at build time from the game's own invader glyph (tools/make_icon):
// kWindowIconSize x kWindowIconSize dots, four bytes (R, G, B, A) a dot, row by row.
#pragma once

namespace gulborin {

extern const int kWindowIconSize;
extern const unsigned char kWindowIconRgba[];

}  // namespace gulborin
