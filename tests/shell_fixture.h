// SPDX-License-Identifier: GPL-2.0-or-later
// A small rig for the shell's tests: the console fixture's headless Console with a game
// record, and drive A: in a fresh temporary directory.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/machine/console.h"
#include "console/machine/shift_jis.h"
#include "console_fixture.h"
#include "game_state.h"
#include "shell/start_up.h"
#include "temp_dir.h"

namespace gulborin::testing {

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The file's bytes, or nothing when it does not exist.
inline std::optional<std::string> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A game record on a ConsoleRig, with drive A: where given.
struct Rig : ConsoleRig {
  explicit Rig(std::filesystem::path drive_a) : ConsoleRig(Options(std::move(drive_a))) {}
  Rig() : Rig(std::filesystem::path{}) {}

  // Runs a piece of the game; true when it ended the program through EndProgram.
  bool Ends(const std::function<void()>& run) {
    try {
      run();
    } catch (const ProgramEnd& end) {
      status = end.status;
      return true;
    }
    return false;
  }

  // Every user-defined code holds the pattern it held before the game ran.
  bool UserPatternsBack() const {
    for (uint16_t jis = kFirstUserGlyph; jis <= kLastUserGlyph; ++jis) {
      if (*console.UserGlyph(jis) != HeadlessUserGlyph(jis)) return false;
    }
    return true;
  }

  Game game;
  int status = -1;

 private:
  static RigOptions Options(std::filesystem::path drive_a) {
    RigOptions options;
    options.drive_a = std::move(drive_a);
    return options;
  }
};

// A game started up on a drive A: of its own, which held `files` (name, bytes) first.
struct StartedGame {
  explicit StartedGame(const std::vector<std::pair<std::string, std::string>>& files = {})
      : rig(drive.path()) {
    for (const auto& [name, bytes] : files) WriteFile(drive.path() / name, bytes);
    StartUp(rig.console, rig.game);
  }
  // A file on the drive, or nothing when it is not there.
  std::optional<std::string> File(const std::string& name) const {
    return ReadFile(drive.path() / name);
  }

  TempDir drive;
  Rig rig;
};

// What the text screen shows from a cell on: half-width bytes as themselves, full-width
// characters and glyphs as their two Shift-JIS bytes, for `bytes` columns; and whether
// every one of those cells has the colour.
inline std::string ScreenBytes(const Console& console, int row, int column, int bytes) {
  std::string out;
  for (int c = column; c < column + bytes && c <= kColumns; ++c) {
    const TextCell& cell = console.Cell(row, c);
    switch (cell.kind) {
      case CellKind::Blank:
        out += '\0';
        break;
      case CellKind::Half:
        out += static_cast<char>(cell.byte);
        break;
      case CellKind::Left:
        out += JisToSjis(cell.jis);
        ++c;
        break;
      case CellKind::Right:
        out += '?';
        break;
    }
  }
  return out;
}

inline bool ColourRun(const Console& console, int row, int column, int bytes, int colour) {
  for (int c = column; c < column + bytes; ++c) {
    if (console.Cell(row, c).colour != colour) return false;
  }
  return true;
}

// Nothing is written on the row.
inline bool RowEmpty(const Console& console, int row) {
  for (int c = 1; c <= kColumns; ++c) {
    if (console.Cell(row, c).kind != CellKind::Blank) return false;
  }
  return true;
}

// Drive A: made write-protected (a directory) or a file made read-only. The console checks
// the permission bits itself, so this holds for root as well.
inline void MakeReadOnly(const std::filesystem::path& path) {
  ::chmod(path.c_str(), std::filesystem::is_directory(path) ? 0555 : 0444);
}

}  // namespace gulborin::testing
