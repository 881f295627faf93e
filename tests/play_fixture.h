// SPDX-License-Identifier: GPL-2.0-or-later
// A small rig for the play loop's tests: the console fixture's headless Console, with a
// game record whose constant tables are filled as start-up fills them.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/machine/console.h"
#include "console/machine/shift_jis.h"
#include "console_fixture.h"
#include "game_state.h"
#include "shell/constant_tables.h"

namespace gulborin::play_testing {

using testing::ConsoleRig;
using testing::kFullWidthBlank;
using testing::RigOptions;
using ToneEvent = testing::ToneHeard;

// What a cell shows, in the trace's notation: a user glyph as {7621}, a full-width
// character as itself, a half-width one as itself, a blank cell as a space.
inline std::string CellText(const Console& console, int row, int column) {
  const TextCell& cell = console.Cell(row, column);
  std::string out;
  switch (cell.kind) {
    case CellKind::Blank:
      return " ";
    case CellKind::Half:
      AppendUtf8(out, HalfWidthToUnicode(cell.byte));
      return out;
    case CellKind::Left:
      if (cell.jis >= kFirstUserGlyph && cell.jis <= kLastUserGlyph) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "{%04X}", cell.jis);
        return hex;
      }
      AppendUtf8(out, JisToUnicode(cell.jis));
      return out;
    case CellKind::Right:
      return "";
  }
  return out;
}

// Columns first..last of a row as text (a full-width character counts at its left half).
inline std::string RowText(const Console& console, int row, int first = 1, int last = kColumns) {
  std::string out;
  for (int column = first; column <= last; ++column) out += CellText(console, row, column);
  return out;
}

// The user glyph whose left half is at the cell, or 0.
inline uint16_t GlyphAt(const Console& console, int row, int column) {
  const TextCell& cell = console.Cell(row, column);
  return cell.kind == CellKind::Left ? cell.jis : 0;
}

// A game record with its constant tables filled as start-up fills them, on a ConsoleRig.
struct PlayRig : ConsoleRig {
  // trace_all: also trace every KeyGroupState and every ReadKey that found nothing.
  explicit PlayRig(bool trace_all = false, std::filesystem::path drive_a = {})
      : ConsoleRig(Options(trace_all, std::move(drive_a))) {
    FillConstantTables(game);
    FillGlyphStrings(game);
    game.Speed = 5;
    game.WaveRow = 1;  // as a new game leaves it
  }

  Game game;

 private:
  static RigOptions Options(bool trace_all, std::filesystem::path drive_a) {
    RigOptions options;
    options.trace_all = trace_all;
    options.drive_a = std::move(drive_a);
    return options;
  }
};

}  // namespace gulborin::play_testing
