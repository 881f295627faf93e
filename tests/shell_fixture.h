// A small rig for the shell's tests: a Console on a host that types characters at given
// virtual times, a trace kept in memory, and drive A: in a fresh temporary directory.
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

#include "console/console.h"
#include "console/shift_jis.h"
#include "game_state.h"

namespace gulborin::testing {

// Types each scripted character at its virtual time; nothing else happens on it.
class ScriptedHost : public Host {
 public:
  void TypeAt(int64_t at_us, uint8_t ch) { keys_.push_back({at_us, ch}); }
  // Calls `look` once, when virtual time first runs past at_us (to see the screen then).
  void WatchAt(int64_t at_us, std::function<void(const Console&)> look) {
    watch_us_ = at_us;
    look_ = std::move(look);
  }

  int64_t RunUntil(Console& console, int64_t until_us, bool until_key) override {
    if (look_ && until_us > watch_us_) {
      look_(console);
      look_ = nullptr;
    }
    int64_t now = console.Now();
    if (until_key && console.Keys().HasKey()) return now;
    while (next_ < keys_.size() && keys_[next_].first <= until_us) {
      now = std::max(now, keys_[next_].first);
      console.Keys().Type(keys_[next_].second);
      ++next_;
      if (until_key) return now;
    }
    return until_us;
  }

  void Sound(int64_t start_us, int hz, int64_t length_us) override {
    (void)start_us, (void)length_us;
    tones.push_back(hz);
  }

  std::vector<int> tones;  // every tone and beep as it started, in Hz

 private:
  std::vector<std::pair<int64_t, uint8_t>> keys_;
  size_t next_ = 0;
  int64_t watch_us_ = 0;
  std::function<void(const Console&)> look_;
};

// The pattern the machine holds in a user-defined code before the game runs: different for
// every code and never blank, so that a lost or shuffled pattern shows.
inline GlyphRecord UserPattern(uint16_t jis) {
  GlyphRecord record{};
  record[0] = 0x02;
  record[1] = 0x02;
  for (size_t i = 2; i < record.size(); ++i) {
    record[i] = static_cast<uint8_t>((jis * 7 + i * 13) & 0xFF);
  }
  return record;
}

// A directory removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "gulborin-h5-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec)) {
      std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all, ec);
    }
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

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

struct Rig {
  explicit Rig(std::filesystem::path drive_a)
      : console(host, ConsoleConfig{std::move(drive_a), &trace, false, UserPattern, {}}) {}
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

  // The trace's lines without their times, or only those of one operation.
  std::vector<std::string> Ops(std::string_view only = {}) const {
    std::vector<std::string> ops;
    std::istringstream in(trace.str());
    std::string line;
    while (std::getline(in, line)) {
      const std::string op = line.substr(line.find(' ') + 1);
      if (only.empty() || op.substr(0, op.find(' ')) == only) ops.push_back(op);
    }
    return ops;
  }
  int Count(std::string_view op) const { return static_cast<int>(Ops(op).size()); }
  // The virtual time of the n-th line (from 0) of an operation, -1 when there is none.
  int64_t TimeOf(std::string_view op, size_t n = 0) const {
    std::istringstream in(trace.str());
    std::string line;
    while (std::getline(in, line)) {
      const size_t blank = line.find(' ');
      const std::string rest = line.substr(blank + 1);
      if (rest.substr(0, rest.find(' ')) == op && n-- == 0)
        return std::stoll(line.substr(0, blank));
    }
    return -1;
  }

  // Every user-defined code holds the pattern it held before the game ran.
  bool UserPatternsBack() const {
    for (uint16_t jis = kFirstUserGlyph; jis <= kLastUserGlyph; ++jis) {
      if (*console.UserGlyph(jis) != UserPattern(jis)) return false;
    }
    return true;
  }

  ScriptedHost host;
  std::ostringstream trace;
  Console console;
  Game game;
  int status = -1;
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
