// A small rig for the play loop's tests: a Console on a host that changes held keys and
// types characters at virtual times, records every tone and lets a test watch each wait
// (as a player watching the screen would), a trace kept in memory, and a game record with
// its constant tables filled as start-up fills them.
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

#include "console/console.h"
#include "console/shift_jis.h"
#include "game_state.h"
#include "shell/constant_tables.h"

namespace gulborin::play_testing {

struct ToneEvent {
  int64_t start_us;
  int hz;
  int64_t length_us;
};

class PlayHost : public Host {
 public:
  // An input change at a virtual time; changes at the same time apply in the order given.
  void At(int64_t at_us, std::function<void(Keyboard&)> change) {
    auto it = std::upper_bound(changes_.begin(), changes_.end(), at_us,
                               [](int64_t t, const Change& c) { return t < c.at_us; });
    changes_.insert(it, Change{at_us, std::move(change)});
  }
  void TypeAt(int64_t at_us, uint8_t ch) {
    At(at_us, [ch](Keyboard& keys) { keys.Type(ch); });
  }
  void PressAt(int64_t at_us, HeldKey key) {
    At(at_us, [key](Keyboard& keys) { keys.Press(key); });
  }
  void ReleaseAt(int64_t at_us, HeldKey key) {
    At(at_us, [key](Keyboard& keys) { keys.Release(key); });
  }

  int64_t RunUntil(Console& console, int64_t until_us, bool until_key) override {
    if (on_wait) on_wait(console, until_key);
    if (until_key && console.Keys().HasKey()) return console.Now();
    while (!changes_.empty() && changes_.front().at_us <= until_us) {
      const Change change = std::move(changes_.front());
      changes_.erase(changes_.begin());
      change.apply(console.Keys());
      if (until_key && console.Keys().HasKey()) return std::max(change.at_us, console.Now());
    }
    return until_us;
  }

  void Sound(int64_t start_us, int hz, int64_t length_us) override {
    tones.push_back({start_us, hz, length_us});
  }

  std::vector<int> Hz() const {
    std::vector<int> hz;
    for (const ToneEvent& t : tones) hz.push_back(t.hz);
    return hz;
  }

  std::vector<ToneEvent> tones;
  // Called at the start of every wait, with whether the wait ends on a key.
  std::function<void(Console&, bool until_key)> on_wait;

 private:
  struct Change {
    int64_t at_us;
    std::function<void(Keyboard&)> apply;
  };
  std::vector<Change> changes_;
};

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

inline constexpr uint16_t kFullWidthBlank = 0x2121;

struct PlayRig {
  // trace_all: also trace every KeyGroupState and every ReadKey that found nothing.
  explicit PlayRig(bool trace_all = false, std::filesystem::path drive_a = {},
                   std::function<GlyphRecord(uint16_t)> user_glyph = {})
      : console(host,
                ConsoleConfig{std::move(drive_a), &trace, trace_all, std::move(user_glyph), {}}) {
    FillConstantTables(game);
    FillGlyphStrings(game);
    game.Speed = 5;
    game.WaveRow = 1;  // as a new game leaves it
  }

  // The trace's lines without their times, optionally only those of one operation.
  std::vector<std::string> Ops(std::string_view only = {}) const {
    std::vector<std::string> ops;
    std::istringstream in(trace.str());
    std::string line;
    while (std::getline(in, line)) {
      const std::string op = line.substr(line.find(' ') + 1);
      if (only.empty() || op.compare(0, only.size(), only) == 0) ops.push_back(op);
    }
    return ops;
  }
  void ClearTrace() { trace.str(""); }

  PlayHost host;
  std::ostringstream trace;
  Console console;
  Game game;
};

}  // namespace gulborin::play_testing
