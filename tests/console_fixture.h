// A Console on the headless host inside the test process, with its trace and its tones
// kept for the test to read.
#pragma once

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/headless/headless_host.h"

namespace gulborin::testing {

struct ToneHeard {
  int64_t start_us;
  int hz;
  int64_t length_us;
  bool operator==(const ToneHeard&) const = default;
};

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
      : host_(WithSound(std::move(options.host), tones)), console(host_, Config(options, trace)) {}

  std::vector<std::string> TraceLines() const {
    std::vector<std::string> lines;
    std::istringstream in(trace.str());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::vector<ToneHeard> tones;
  std::ostringstream trace;

 private:
  static HeadlessOptions WithSound(HeadlessOptions options, std::vector<ToneHeard>& tones) {
    options.on_sound = [&tones](int64_t start, int hz, int64_t length) {
      tones.push_back({start, hz, length});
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

  HeadlessHost host_;

 public:
  Console console;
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

}  // namespace gulborin::testing

namespace gulborin {
inline void PrintTo(const InputEvent& event, std::ostream* out) {
  static constexpr const char* kActions[] = {"press", "release", "type"};
  *out << "{" << event.at_us << " us " << kActions[static_cast<int>(event.action)] << " key "
       << static_cast<int>(event.key) << " ch " << static_cast<int>(event.ch) << "}";
}
}  // namespace gulborin
