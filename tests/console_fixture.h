// SPDX-License-Identifier: GPL-2.0-or-later
// A Console on the headless host inside the test process, with its trace and its tones
// kept for the test to read, key changes added at virtual times, and a look at every wait.
// The one trace reader of the tests is here too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/machine/console.h"
#include "console/headless/headless_host.h"

namespace gulborin::testing {

// The full-width blank the game erases cells with.
inline constexpr uint16_t kFullWidthBlank = 0x2121;

struct ToneHeard {
  int64_t start_us;
  int hz;
  int64_t length_us;
  bool operator==(const ToneHeard&) const = default;
};

// One line of a trace: its virtual time, and the operation with its arguments and result.
struct TracedOp {
  int64_t at_us;
  std::string op;
};

// The operations of a trace with their times; with a prefix, only those that begin with it.
inline std::vector<TracedOp> ReadTrace(std::string_view trace, std::string_view prefix = {}) {
  std::vector<TracedOp> ops;
  std::istringstream in{std::string(trace)};
  for (std::string line; std::getline(in, line);) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos || line.compare(blank + 1, prefix.size(), prefix) != 0) continue;
    ops.push_back({std::stoll(line.substr(0, blank)), line.substr(blank + 1)});
  }
  return ops;
}

// The same without the times.
inline std::vector<std::string> TraceOps(std::string_view trace, std::string_view prefix = {}) {
  std::vector<std::string> ops;
  for (TracedOp& traced : ReadTrace(trace, prefix)) ops.push_back(std::move(traced.op));
  return ops;
}

struct RigOptions {
  HeadlessOptions host;
  bool trace_all = false;
  std::filesystem::path drive_a;
  bool initial_glyphs = true;  // the headless host's patterns, else the machine's blank ones
  bool traced = true;
};

class ConsoleRig {
 public:
  explicit ConsoleRig(RigOptions options = {})
      : host(Hooked(std::move(options.host))), console(host, Config(options, trace)) {}
  ConsoleRig(const ConsoleRig&) = delete;
  ConsoleRig& operator=(const ConsoleRig&) = delete;

  // Key changes at virtual times, added in time order; they reach the game in its waits.
  void TypeAt(int64_t at_us, uint8_t ch);
  void PressAt(int64_t at_us, HeldKey key);
  void ReleaseAt(int64_t at_us, HeldKey key);

  std::vector<std::string> TraceLines() const {
    std::vector<std::string> lines;
    std::istringstream in(trace.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The operations traced since the last Mark; with a prefix, only those that begin with it.
  std::vector<std::string> Ops(std::string_view prefix = {}) const {
    return TraceOps(std::string_view(trace.str()).substr(mark_), prefix);
  }
  int Count(std::string_view prefix) const { return static_cast<int>(Ops(prefix).size()); }
  // The virtual time of the n-th (from 0) operation since the last Mark, or -1.
  int64_t TimeOf(std::string_view prefix, size_t n = 0) const {
    const std::vector<TracedOp> ops =
        ReadTrace(std::string_view(trace.str()).substr(mark_), prefix);
    return n < ops.size() ? ops[n].at_us : -1;
  }
  void Mark() { mark_ = trace.str().size(); }
  void ClearTrace() {
    trace.str("");
    mark_ = 0;
  }

  // The Hz of every tone and beep heard.
  std::vector<int> Hz() const {
    std::vector<int> hz;
    for (const ToneHeard& tone : tones) hz.push_back(tone.hz);
    return hz;
  }

  std::vector<ToneHeard> tones;
  std::ostringstream trace;
  // Called at the start of every wait (to look at the screen then, as a player would).
  std::function<void(Console&, int64_t until_us, bool until_key)> on_wait;
  HeadlessHost host;
  Console console;

 private:
  HeadlessOptions Hooked(HeadlessOptions options) {
    options.on_sound = [this](int64_t start, int hz, int64_t length) {
      tones.push_back({start, hz, length});
    };
    options.on_wait = [this](Console& c, int64_t until_us, bool until_key) {
      if (on_wait) on_wait(c, until_us, until_key);
    };
    return options;
  }
  static ConsoleConfig Config(const RigOptions& options, std::ostringstream& trace) {
    ConsoleConfig config;
    config.drive_a = options.drive_a;
    config.trace = options.traced ? &trace : nullptr;
    config.trace_all = options.trace_all;
    if (options.initial_glyphs) config.initial_user_glyph = HeadlessUserGlyph;
    return config;
  }

  size_t mark_ = 0;
};

inline InputEvent TypeAt(int64_t at_us, uint8_t ch) {
  InputEvent event;
  event.at_us = at_us;
  event.action = InputAction::Type;
  event.ch = ch;
  return event;
}

inline InputEvent HeldAt(int64_t at_us, HeldKey key, bool down) {
  InputEvent event;
  event.at_us = at_us;
  event.action = down ? InputAction::Press : InputAction::Release;
  event.key = key;
  return event;
}

inline void ConsoleRig::TypeAt(int64_t at_us, uint8_t ch) { host.Add(testing::TypeAt(at_us, ch)); }
inline void ConsoleRig::PressAt(int64_t at_us, HeldKey key) { host.Add(HeldAt(at_us, key, true)); }
inline void ConsoleRig::ReleaseAt(int64_t at_us, HeldKey key) {
  host.Add(HeldAt(at_us, key, false));
}

}  // namespace gulborin::testing

namespace gulborin {
inline void PrintTo(const InputEvent& event, std::ostream* out) {
  static constexpr const char* kActions[] = {"press", "release", "type"};
  *out << "{" << event.at_us << " us " << kActions[static_cast<int>(event.action)] << " key "
       << static_cast<int>(event.key) << " ch " << static_cast<int>(event.ch) << "}";
}
}  // namespace gulborin
