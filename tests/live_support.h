// SPDX-License-Identifier: GPL-2.0-or-later
// What the tests of the live consoles (a window under Xvfb, a terminal under tmux) share.
// They assert what the game did on its virtual clock; wall time only bounds how long they
// wait for it, with limits far beyond what a quiet machine needs, so that a loaded machine
// or the sanitizers make a run slower but never make it fail.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "temp_dir.h"

namespace gulborin::live {

// The sanitizer build runs the game several times slower.
constexpr int kTimeScale = GULBORIN_TIME_SCALE;

// A wait limit: `seconds` (already generous for a loaded machine), stretched for the
// sanitizers.
inline int LimitSeconds(int seconds) { return seconds * kTimeScale; }

// What the scripts need for their waits: wait_until polls for up to $WAIT_LIMIT seconds.
inline std::string ShellLimits() { return "WAIT_LIMIT=" + std::to_string(LimitSeconds(60)) + "\n"; }

inline bool Have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A run's directory (temp_dir.h) with an empty drive A in it.
class RunDir : public testing::TempDir {
 public:
  explicit RunDir(const std::string& name) : TempDir(name) {
    if (!path().empty()) std::filesystem::create_directories(path() / "A");
  }
};

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Runs a shell command; its exit status, its standard output and error in `out`.
inline int Shell(const std::string& command, std::string* out = nullptr) {
  std::string text;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  const int status = ::pclose(pipe);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Polls until `done` holds; false when `seconds` ran out.
inline bool PollFor(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

// Polls until `done` holds; false when `seconds` (stretched for the sanitizers) ran out.
inline bool PollUntil(const std::function<bool()>& done, int seconds = 60) {
  return PollFor(done, LimitSeconds(seconds));
}

// With --trace-all: the title waits for its key. After its last character (and that
// character's own read) it empties the key buffer with 101 reads; a key typed before those
// are over is thrown away, as the original does.
inline bool TitleWaitsForAKey(const std::string& trace) {
  const size_t last_line = trace.find(" Locate 23 22\n");
  if (last_line == std::string::npos) return false;
  const size_t last_character = trace.find(" PrintText \"）\"", last_line);
  if (last_character == std::string::npos) return false;
  int reads = 0;
  for (size_t at = trace.find(" ReadKey", last_character); at != std::string::npos;
       at = trace.find(" ReadKey", at + 1)) {
    if (++reads > 1 + 101) return true;
  }
  return false;
}

// The last lines of a text, for a failure's message.
inline std::string Tail(const std::string& text, size_t lines = 20) {
  const std::vector<std::string> all = Lines(text);
  std::string out;
  for (size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) {
    out += all[i] + "\n";
  }
  return out;
}

}  // namespace gulborin::live
