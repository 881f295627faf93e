// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal console in a real pseudo-terminal: the game in a pane of a private tmux
// server, driven with send-keys, read with capture-pane and from its trace.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/terminal/stand_ins.h"
#include "live_support.h"
#include "shell_fixture.h"

namespace gulborin::tmux {

using live::Quote;

// One UTF-8 character of s at i (advancing i).
inline char32_t NextCodePoint(const std::string& s, size_t& i) {
  const auto b = static_cast<uint8_t>(s[i]);
  const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  char32_t cp = n == 1 ? b : b & (0x7F >> n);
  for (int k = 1; k < n && i + static_cast<size_t>(k) < s.size(); ++k)
    cp = cp << 6 | (static_cast<uint8_t>(s[i + static_cast<size_t>(k)]) & 0x3F);
  i += static_cast<size_t>(n);
  return cp;
}

// Columns a character takes in the pane: two for the wide ones (CJK, full-width forms).
inline int Columns(char32_t cp) {
  const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                    (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                    (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                    (cp >= 0xFFE0 && cp <= 0xFFE6);
  return wide ? 2 : 1;
}

// The 1-based column at which `text` begins in a captured line, or 0 when it is not there.
inline int ColumnOf(const std::string& line, const std::string& text) {
  const size_t at = line.find(text);
  if (at == std::string::npos) return 0;
  int column = 1;
  for (size_t i = 0; i < at;) column += Columns(NextCodePoint(line, i));
  return column;
}

// A captured cell with its colours as the pane holds them: "ansi:<0..7>", "rgb:<r>,<g>,<b>"
// or "default".
struct PaneCell {
  char32_t ch = ' ';
  std::string fg = "default", bg = "default";
};

// The lines of `capture-pane -e` as cells, indexed by column - 1. tmux writes only the
// changes of colour, so the pen carries from one line into the next.
inline std::vector<std::vector<PaneCell>> ParseAttributes(const std::string& capture) {
  std::vector<std::vector<PaneCell>> lines(1);
  PaneCell pen;
  const std::string& line = capture;
  for (size_t i = 0; i < line.size();) {
    if (line[i] == '\n') {
      lines.emplace_back();
      ++i;
      continue;
    }
    if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
      const size_t end = line.find('m', i);
      if (end == std::string::npos) break;
      std::vector<int> p;
      std::istringstream in(line.substr(i + 2, end - i - 2));
      for (std::string n; std::getline(in, n, ';');) p.push_back(n.empty() ? 0 : std::stoi(n));
      if (p.empty()) p.push_back(0);
      for (size_t k = 0; k < p.size(); ++k) {
        const int v = p[k];
        if (v == 0) {
          pen = PaneCell{};
        } else if (v >= 30 && v <= 37) {
          pen.fg = "ansi:" + std::to_string(v - 30);
        } else if (v >= 40 && v <= 47) {
          pen.bg = "ansi:" + std::to_string(v - 40);
        } else if (v == 39) {
          pen.fg = "default";
        } else if (v == 49) {
          pen.bg = "default";
        } else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
          const std::string rgb = "rgb:" + std::to_string(p[k + 2]) + "," +
                                  std::to_string(p[k + 3]) + "," + std::to_string(p[k + 4]);
          (v == 38 ? pen.fg : pen.bg) = rgb;
          k += 4;
        }
      }
      i = end + 1;
      continue;
    }
    PaneCell cell = pen;
    cell.ch = NextCodePoint(line, i);
    lines.back().push_back(cell);
    if (Columns(cell.ch) == 2) lines.back().push_back(cell);
  }
  return lines;
}

// What the game's trace says of the cannon and the keys after a given line.
struct TraceFacts {
  int column_before = 0;           // the cannon's column as last drawn before the line
  int column_after = 0;            // and as last drawn since
  int shots = 0;                   // shots fired (the firing tones 5000 Hz, then 3000 Hz)
  bool destroyed = false;          // the red field of the cannon's destruction
  std::vector<int64_t> key_reads;  // when the key's character was read, us
  std::vector<std::pair<int64_t, int>> moves;  // when the cannon's column changed, and to
};

inline TraceFacts ReadTrace(const std::vector<std::string>& lines, size_t from,
                            const std::string& key_text) {
  TraceFacts facts;
  int column = 0;
  int last_tone = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    int64_t at = 0;
    std::string op, a, b;
    in >> at >> op >> a >> b;
    if (op == "Locate" && a == "22" && i + 1 < lines.size() &&
        lines[i + 1].find(" PrintText \"{7621}\"") != std::string::npos) {
      const int c = std::stoi(b);
      if (i >= from && c != column) facts.moves.push_back({at, c});
      column = c;
      (i < from ? facts.column_before : facts.column_after) = c;
    }
    if (i < from) continue;
    if (op == "Tone") {
      const int hz = std::stoi(a);
      if (hz == 3000 && last_tone == 5000) ++facts.shots;
      last_tone = hz;
    }
    if (op == "SetBackdrop" && a == "4") facts.destroyed = true;
    if (op == "ReadKey" && lines[i].ends_with("-> \"" + key_text + "\""))
      facts.key_reads.push_back(at);
  }
  if (facts.column_after == 0) facts.column_after = facts.column_before;
  return facts;
}

// One tmux server of our own with one pane running the game from a script that notes the
// terminal's modes before and after, the game's pid, its messages and its exit status.
struct PaneOptions {
  std::string speed_field = " 1        ";  // the saved speed: 1, the fastest pace
  int columns = 80, rows = 25;
  std::vector<std::string> env = {};  // NAME=value, set for the game (TERM too)
  bool trace_all = false;             // the trace has every key read (--trace-all)
  bool record = false;                // the game records its input into "rec"
  double wait_seconds = 15;           // the limit of a wait for the pane or the end
  std::string settings = {};          // a settings file for the game, when not empty
  bool mute = true;                   // started under --mute: no sound device is asked for
};

class TerminalGame : public ::testing::Test {
 protected:
  using Options = PaneOptions;
  explicit TerminalGame(Options options = Options()) : options_(std::move(options)) {}

  void SetUp() override {
    if (!live::Have("tmux")) GTEST_SKIP() << "tmux is not installed";
    drive_ = dir_.path() / "A";
    std::filesystem::create_directory(drive_);
    testing::WriteFile(drive_ / "INV.SPD", options_.speed_field);
    socket_ = "gulborin-live-" + std::to_string(::getpid());
    const std::string d = dir_.path().string();
    std::string exports;
    for (const std::string& e : options_.env) exports += "export " + Quote(e) + "\n";
    std::string settings;
    if (!options_.settings.empty()) {
      testing::WriteFile(dir_.path() / "settings.conf", options_.settings);
      settings = " --settings " + Quote(d + "/settings.conf");
    }
    testing::WriteFile(
        dir_.path() / "run.sh",
        "stty -a > " + Quote(d + "/before") + "\n" + exports +
            "sh -c 'echo $$ > \"$0\"; shift; exec \"$@\"' " + Quote(d + "/pid") + " x " +
            Quote(GULBORIN_BINARY) + " --console terminal" + (options_.mute ? " --mute" : "") + settings + " --drive-a " +
            Quote(drive_.string()) + (options_.trace_all ? " --trace-all" : "") + " --trace " +
            Quote(d + "/trace") + (options_.record ? " --record " + Quote(d + "/rec") : "") +
            " 2> " + Quote(d + "/stderr") + "\n" + "echo \"exit=$?\" > " + Quote(d + "/status") +
            "\n" + "stty -a > " + Quote(d + "/after.new") + " && mv " + Quote(d + "/after.new") +
            " " + Quote(d + "/after") + "\n" + "exec sleep 600\n");
    Tmux("-f /dev/null new-session -d -x " + std::to_string(options_.columns) + " -y " +
         std::to_string(options_.rows) + " -e LANG=C.UTF-8 " + Quote("sh " + Quote(d + "/run.sh")));
  }
  void TearDown() override {
    if (!socket_.empty()) Tmux("kill-server");
  }

  std::string Tmux(const std::string& args) {
    std::string out;
    live::Shell("LANG=C.UTF-8 tmux -u -L " + socket_ + " " + args, &out);
    return out;
  }
  // The pane's cells with their colours, row by row.
  std::vector<std::vector<PaneCell>> CaptureCells() {
    std::vector<std::vector<PaneCell>> lines = ParseAttributes(Tmux("capture-pane -e -p"));
    lines.resize(static_cast<size_t>(options_.rows));
    return lines;
  }
  std::vector<std::string> Capture() {
    std::vector<std::string> lines;
    std::istringstream in(Tmux("capture-pane -p"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    lines.resize(static_cast<size_t>(options_.rows));
    return lines;
  }
  std::string Screen() {
    std::string all;
    for (const std::string& line : Capture()) all += line + "\n";
    return all;
  }
  // The screen and the ends of the game's trace and recording, for a failure's message.
  std::string Seen() {
    std::string seen = Screen() + "the trace ends:\n" +
                       live::Tail(testing::ReadFile(dir_.path() / "trace").value_or(""));
    if (options_.record) {
      seen +=
          "the recording ends:\n" + live::Tail(testing::ReadFile(dir_.path() / "rec").value_or(""));
    }
    return seen;
  }
  // Waits until the pane shows what `ok` looks for.
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& ok) {
    return live::PollFor([&] { return ok(Capture()); }, options_.wait_seconds);
  }
  bool WaitForText(int row, const std::string& text) {
    return WaitFor([&](const auto& lines) { return ColumnOf(lines[row - 1], text) > 0; });
  }
  bool WaitForExit() {
    return live::PollFor([&] { return testing::ReadFile(dir_.path() / "after").has_value(); },
                         options_.wait_seconds);
  }
  void Keys(const std::string& keys) {
    EXPECT_EQ(Tmux("send-keys " + keys), "") << "tmux send-keys " << keys;
  }
  void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  std::vector<std::string> TraceLines() {
    std::vector<std::string> lines;
    std::istringstream in(testing::ReadFile(dir_.path() / "trace").value_or(""));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    if (!lines.empty()) lines.pop_back();  // may be cut short
    return lines;
  }
  std::string Messages() { return testing::ReadFile(dir_.path() / "stderr").value_or(""); }

  // After the program has ended: the terminal as it was before.
  void ExpectTerminalRestored(int status = 0) {
    ASSERT_TRUE(WaitForExit()) << Seen();
    EXPECT_EQ(testing::ReadFile(dir_.path() / "status").value_or(""),
              "exit=" + std::to_string(status) + "\n");
    const auto before = testing::ReadFile(dir_.path() / "before");
    ASSERT_TRUE(before && !before->empty());
    EXPECT_EQ(testing::ReadFile(dir_.path() / "after"), before) << "stty -a differs";
    EXPECT_EQ(Tmux("display -p '#{cursor_flag} #{alternate_on}'"), "1 0\n")
        << "cursor visible, main screen";
  }

  // Space on the title, then play, with the cannon drawn on row 22 at every tick (the march
  // has begun, so it moves and fires).
  void StartGame() {
    ASSERT_TRUE(WaitForText(23, "（それ以外のキーを押すと、終了します）")) << Screen();
    // The title flushes the key buffer after its last line (101 polls): a key typed within
    // that would be lost.
    Sleep(500);
    const size_t from = TraceLines().size();
    Keys("Space");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      const std::vector<std::string> lines = TraceLines();
      int draws = 0;
      for (size_t i = from; i < lines.size(); ++i)
        draws += lines[i].ends_with(" PrintText \"{7621}\" 0") ? 1 : 0;
      if (draws > 60) return;
      Sleep(50);
    }
    FAIL() << "play did not begin\n" << Screen();
  }

  // Runs `act` in play and reads the trace after it (settle_ms later); where the cannon was
  // destroyed meanwhile (the game is then over), plays a new game and tries again.
  TraceFacts InPlay(const std::function<void()>& act, const std::string& key_text,
                    int settle_ms = 1200) {
    TraceFacts facts;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const size_t from = TraceLines().size();
      act();
      Sleep(settle_ms);
      facts = ReadTrace(TraceLines(), from, key_text);
      if (!facts.destroyed) return facts;
      StartGame();
    }
    ADD_FAILURE() << "the cannon was destroyed in every attempt";
    return facts;
  }

  // A key held as a keyboard repeats it: the press, then after `delay_ms` one repeat every
  // `interval_ms` until `length_ms`.
  void HoldKey(const std::string& key, int length_ms, int delay_ms = 500, int interval_ms = 33) {
    const auto t0 = std::chrono::steady_clock::now();
    Keys(key);
    for (int t = delay_ms; t <= length_ms; t += interval_ms) {
      std::this_thread::sleep_until(t0 + std::chrono::milliseconds(t));
      Keys(key);
    }
  }

  Options options_;
  testing::TempDir dir_;
  std::filesystem::path drive_;
  std::string socket_;
};

}  // namespace gulborin::tmux
