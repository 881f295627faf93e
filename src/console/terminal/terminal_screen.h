// SPDX-License-Identifier: GPL-2.0-or-later
// The console's picture as terminal cells, and the bytes that bring a terminal from one
// such picture to the next. No I/O: the host writes what this builds.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/machine/console.h"
#include "console/real_time/frame.h"

namespace gulborin {

// What one terminal cell shows. Colours are the game's numbers 0..7.
struct TermCell {
  std::array<char, 7> text{};  // UTF-8 of the character that starts here
  uint8_t length = 0;          // bytes in text; 0: the right half of a wide character
  uint8_t fg = 7;
  uint8_t bg = 0;
  bool reverse = false;
  // The character may not be one column in every terminal (East Asian Ambiguous): the
  // cursor is placed afresh after it.
  bool unsure_width = false;

  bool operator==(const TermCell&) const = default;
};

struct TermFrame {
  std::array<std::array<TermCell, kColumns>, kRows> cells{};
  bool blinking = false;  // some cell blinks: the picture changes with the blink phase
};

// The ANSI colour (0..7 of SGR 30..37) for each of the game's colour numbers; the two
// orders differ (the game's 1 is blue, ANSI's 1 red).
inline constexpr std::array<uint8_t, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

class TerminalScreen {
 public:
  // ambiguous_wide: the terminal shows East Asian Ambiguous characters two columns wide.
  explicit TerminalScreen(bool ambiguous_wide = false) : ambiguous_wide_(ambiguous_wide) {}
  void SetAmbiguousWide(bool wide);

  // The frame's text cells over its graphics plane, at its blink phase.
  void Build(const Frame& frame, TermFrame& out);
  // Frames went by unbuilt: the next looks at the whole plane again.
  void Skipped(const Frame& frame) { analysed_ = analysed_ && frame.plane_rows.none(); }

 private:
  // What the graphics plane shows under one text cell.
  struct Under {
    std::array<uint8_t, 8> counts{};  // dots of each colour, the backdrop applied
    uint8_t major = 0;                // the colour of most dots
    // Where the cell is split between two colours (the frame's thin lines, the half-row
    // band), a block element shows the split: its character, 0 for none.
    char32_t block = 0;
    uint8_t block_fg = 0;
    uint8_t block_bg = 0;
  };
  // Analyses the cells over the plane's rows that changed (all of them the first time).
  void AnalysePlane(const Frame& frame);
  void AnalyseCell(int row, int column);
  static void ShowPlane(TermCell& cell, const Under& under);
  // What a lone half of a full-width character shows, and a whole one over two cells.
  void ShowHalf(TermCell& here, const TextCell& cell, bool off) const;
  void ShowWhole(TermCell& here, TermCell& next, uint16_t jis, bool off) const;

  bool ambiguous_wide_;
  bool analysed_ = false;  // under_ holds the plane of the frames so far
  const Picture* shown_ = nullptr;  // the plane being analysed
  std::array<std::array<Under, kColumns>, kRows> under_{};
};

// How colours are sent: as the terminal's own eight, or as the machine's exact ones where
// the terminal takes 24-bit colour.
enum class ColourDepth : uint8_t { Ansi, TrueColour };

// Appends the bytes that put the core's note over a picture sent at those offsets.
void AppendNote(const Note& note, int row_offset, int column_offset, std::string& out);

// Appends the bytes that change a terminal showing `from` into one showing `to` (every cell
// when full), placed at row_offset / column_offset cells from the terminal's top left, as
// one synchronized update. Returns false when nothing needs to be sent.
bool EncodeFrame(const TermFrame& from, const TermFrame& to, bool full, int row_offset,
                 int column_offset, std::string& out, ColourDepth depth = ColourDepth::Ansi);

}  // namespace gulborin
