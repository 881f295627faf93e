// SPDX-License-Identifier: GPL-2.0-or-later
// The window console in a real X server: Xvfb of the test's own, the game started on it,
// keys sent as X events by xdotool, the window's picture read back with ImageMagick, and
// the game's trace read as it grows. Every program is started as itself, never through a
// shell, so that what a test does is all in its C++.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/formats/picture.h"
#include "live_support.h"

extern char** environ;

namespace gulborin::xvfb {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How a program is started: its words, changes to this process's environment (NAME=value
// sets, NAME alone unsets; later ones win), where its output goes (nowhere when empty) and
// the directory it runs in (this one's when empty).
struct Command {
  Command(std::vector<std::string> argv_, std::vector<std::string> env_ = {}, fs::path out_ = {},
          fs::path err_ = {}, fs::path cwd_ = {})
      : argv(std::move(argv_)),
        env(std::move(env_)),
        out(std::move(out_)),
        err(std::move(err_)),
        cwd(std::move(cwd_)) {}
  std::vector<std::string> argv;
  std::vector<std::string> env;
  fs::path out, err;
  fs::path cwd;
};

// A program started without a shell; killed with its process group if it is still running
// when it goes.
class Process {
 public:
  Process() = default;
  explicit Process(const Command& command) { Start(command); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    if (Running()) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void Start(const Command& command) {
    std::vector<std::string> env = Environment(command.env);
    std::vector<char*> argv, envp;
    for (const std::string& word : command.argv) argv.push_back(const_cast<char*>(word.c_str()));
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::setpgid(0, 0);
    if (!command.cwd.empty() && ::chdir(command.cwd.c_str()) != 0) ::_exit(127);
    Redirect(STDIN_FILENO, "/dev/null", O_RDONLY);
    Redirect(STDOUT_FILENO, command.out.empty() ? "/dev/null" : command.out.c_str(),
             O_WRONLY | O_CREAT | O_TRUNC);
    Redirect(STDERR_FILENO, command.err.empty() ? "/dev/null" : command.err.c_str(),
             O_WRONLY | O_CREAT | O_TRUNC);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }

  pid_t Pid() const { return pid_; }
  bool Running() const { return pid_ > 0 && !status_; }
  void Signal(int number) const {
    if (Running()) ::kill(pid_, number);
  }

  // Its status as a shell gives it (128 + the signal that ended it), once it has ended.
  std::optional<int> Ended() {
    if (pid_ > 0 && !status_) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_)
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }
    return status_;
  }

  // Waits up to `seconds` (stretched for the sanitizers) for the end; after that it is
  // killed and the status is -1.
  int Wait(int seconds = 300) {
    if (live::PollFor([&] { return Ended().has_value(); }, live::LimitSeconds(seconds)))
      return *status_;
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    status_ = -1;
    return -1;
  }

 private:
  static void Redirect(int fd, const char* path, int flags) {
    const int opened = ::open(path, flags, 0644);
    if (opened >= 0) ::dup2(opened, fd);
  }

  static std::vector<std::string> Environment(const std::vector<std::string>& changes) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) env.emplace_back(*entry);
    for (const std::string& change : changes) {
      const std::string name = change.substr(0, change.find('='));
      std::erase_if(env, [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
      if (change.find('=') != std::string::npos) env.push_back(change);
    }
    return env;
  }

  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a program to its end; its status.
inline int Run(const Command& command, int seconds = 300) { return Process(command).Wait(seconds); }

// An X server of its own. It picks its display itself and names it once it listens
// (-displayfd), so that two runs side by side never take the same one.
class XServer {
 public:
  XServer(const fs::path& dir, const std::string& screen) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    server_.Start({{"Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"},
                   {},
                   {},
                   dir / "xvfb.log"});
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
  }

  // ":<number>", or empty when the server did not start.
  const std::string& Display() const { return display_; }
  std::string DisplayVariable() const { return "DISPLAY=" + display_; }
  void Kill() {
    server_.Signal(SIGKILL);
    server_.Wait(60);
  }

 private:
  Process server_;
  std::string display_;
};

// A program's standard output, run on `server`'s display.
inline std::string Output(const XServer& server, const fs::path& dir,
                          const std::vector<std::string>& argv) {
  const fs::path out = dir / "tool.out";
  Run({argv, {server.DisplayVariable()}, out, dir / "tool.err"}, 60);
  return live::Slurp(out);
}

// --- What the game's trace says -----------------------------------------------------------

// The number of lines holding `text`.
inline int Count(const std::string& trace, const std::string& text) {
  int n = 0;
  for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1)) {
    const size_t next_line = trace.find('\n', at);
    ++n;
    if (next_line == std::string::npos) break;
    at = next_line;
  }
  return n;
}

// The title's last line (row 23) has been written.
inline bool TitleWritten(const std::string& trace) {
  const size_t last_line = trace.find(" Locate 23 22\n");
  return last_line != std::string::npos && trace.find("\"）\"", last_line) != std::string::npos;
}

// The game's virtual clock has passed `us` (with --trace-all a line comes every few ms).
inline bool ClockPast(const std::string& trace, int64_t us) {
  const std::vector<std::string> lines = live::Lines(trace);
  return !lines.empty() && std::strtoll(lines.back().c_str(), nullptr, 10) >= us;
}

// The time of the last line, us.
inline int64_t LastTime(const std::string& trace) {
  const std::vector<std::string> lines = live::Lines(trace);
  return lines.empty() ? -1 : std::strtoll(lines.back().c_str(), nullptr, 10);
}

// The cannon's columns as drawn, in order: a Locate on row 22 followed by the cannon glyph.
inline std::vector<int> CannonColumns(const std::string& trace) {
  const std::vector<std::string> lines = live::Lines(trace);
  std::vector<int> columns;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    int64_t at = 0;
    std::string op;
    int row = 0, column = 0;
    if (in >> at >> op >> row >> column && op == "Locate" && row == 22 &&
        lines[i + 1].find("PrintText \"{7621}\"") != std::string::npos) {
      columns.push_back(column);
    }
  }
  return columns;
}

// The cannon has been drawn right of where it was first drawn.
inline bool CannonMoved(const std::string& trace) {
  const std::vector<int> columns = CannonColumns(trace);
  for (const int column : columns) {
    if (column > columns.front()) return true;
  }
  return false;
}

// The first wave is on the screen: the cannon stands on row 22.
inline bool WaveShown(const std::string& trace) {
  return Count(trace, "PrintText \"{7621}\"") >= 3;
}

// --- The game in a window -------------------------------------------------------------------

// What a window test's game is started with beyond the usual.
struct GameStart {
  GameStart(std::vector<std::string> args_ = {}, std::vector<std::string> env_ = {})
      : args(std::move(args_)), env(std::move(env_)) {}
  std::vector<std::string> args;
  std::vector<std::string> env;  // as Command's
  bool focus_pause = false;      // only the test of that rule should depend on the focus
  bool own_scale = false;        // no --scale 1: the test's arguments or files give the scale
};

// An X server, the game on it, and the directory of the run: drive A: in A, the trace in
// trace.txt, the beeper's samples in audio.raw (SDL's disk driver), the game's standard
// error in stderr.txt.
class WindowRun {
 public:
  explicit WindowRun(const std::string& name, const std::string& screen = "1280x1024x24")
      : dir_("window-" + name), server_(dir_.path(), screen) {}

  const fs::path& Dir() const { return dir_.path(); }
  const XServer& Server() const { return server_; }
  XServer& Server() { return server_; }
  bool ServerUp() const { return !server_.Display().empty(); }

  void Start(const GameStart& start = {}) {
    std::vector<std::string> argv = {GULBORIN_BINARY,
                                     "--console",
                                     "window",
                                     "--drive-a",
                                     (Dir() / "A").string(),
                                     "--trace",
                                     (Dir() / "trace.txt").string(),
                                     start.focus_pause ? "--focus-pause" : "--no-focus-pause"};
    if (!start.own_scale) argv.insert(argv.end(), {"--scale", "1"});
    argv.insert(argv.end(), start.args.begin(), start.args.end());
    std::vector<std::string> env = {server_.DisplayVariable(), "SDL_VIDEODRIVER",
                                    "SDL_AUDIODRIVER=disk",
                                    "SDL_DISKAUDIOFILE=" + (Dir() / "audio.raw").string()};
    env.insert(env.end(), start.env.begin(), start.env.end());
    game_.Start({argv, env, {}, Dir() / "stderr.txt"});
  }

  std::string Trace() const { return live::Slurp(Dir() / "trace.txt"); }
  Process& Game() { return game_; }

  // Polls `done` on the trace; a run that never gets there is ended, and the test told
  // what it waited for and how the trace ends.
  bool WaitFor(const char* what, const std::function<bool(const std::string&)>& done) {
    if (live::PollUntil([&] { return done(Trace()); })) return true;
    game_.Signal(SIGKILL);
    ADD_FAILURE() << "timed out waiting for " << what << "; the trace ends:\n"
                  << live::Tail(Trace(), 5) << Diagnostics();
    return false;
  }
  // The same for anything else.
  bool WaitUntil(const char* what, const std::function<bool()>& done) {
    return WaitFor(what, [&](const std::string&) { return done(); });
  }
  // The trace stands still: the same length a second apart (in play it grows all the time).
  bool WaitForStill() {
    return WaitUntil("the game to stand still", [&] {
      const size_t before = Trace().size();
      std::this_thread::sleep_for(1s);
      return Trace().size() == before;
    });
  }
  size_t TraceLines() const { return live::Lines(Trace()).size(); }

  // The game's window, or 0 before it is there.
  unsigned long Window() const {
    const std::vector<std::string> found =
        live::Lines(Output(server_, Dir(), {"xdotool", "search", "--name", "^GULBORIN$"}));
    return found.empty() ? 0 : std::stoul(found.front());
  }
  // Waits for the window and gives it the focus.
  bool FocusWindow() {
    if (!WaitUntil("the window", [&] { return Window() != 0; })) return false;
    window_ = Window();
    const std::string id = std::to_string(window_);
    // A window just mapped may refuse the focus (BadMatch) for a moment: asked again until
    // it has it, for keys sent to a window without the focus go nowhere.
    return WaitUntil("the focus", [&] {
      return Run({{"xdotool", "windowfocus", "--sync", id},
                  {server_.DisplayVariable()},
                  {},
                  Dir() / "xdotool.err"},
                 5) == 0 &&
             live::Lines(Output(server_, Dir(), {"xdotool", "getwindowfocus"})) ==
                 std::vector<std::string>{id};
    });
  }
  bool Xdotool(std::vector<std::string> words) {
    words.insert(words.begin(), "xdotool");
    return Run({words, {server_.DisplayVariable()}, {}, Dir() / "xdotool.err"}, 60) == 0;
  }
  bool Key(const std::string& key) { return Xdotool({"key", key}); }
  bool KeyDown(const std::string& key) { return Xdotool({"keydown", key}); }
  bool KeyUp(const std::string& key) { return Xdotool({"keyup", key}); }

  // The window's picture, into `name` in the run's directory.
  bool Capture(const std::string& name) {
    const unsigned long window = window_ ? window_ : Window();
    return Run({{"import", "-window", std::to_string(window), (Dir() / name).string()},
                {server_.DisplayVariable()},
                {},
                Dir() / "import.err"},
               60) == 0;
  }

  // Where the inside of the game's window is (without a window manager's frame), and its
  // size; all 0 before it is there.
  struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
  };
  Geometry WindowGeometry() const {
    const unsigned long window = window_ ? window_ : Window();
    Geometry g;
    if (window == 0) return g;
    for (const std::string& line :
         live::Lines(Output(server_, Dir(), {"xwininfo", "-id", std::to_string(window)}))) {
      std::sscanf(line.c_str(), "  Absolute upper-left X: %d", &g.x);
      std::sscanf(line.c_str(), "  Absolute upper-left Y: %d", &g.y);
      std::sscanf(line.c_str(), "  Width: %d", &g.w);
      std::sscanf(line.c_str(), "  Height: %d", &g.h);
    }
    return g;
  }
  std::pair<int, int> WindowSize() const {
    const Geometry g = WindowGeometry();
    return {g.w, g.h};
  }

  // Starts openbox on the server and waits until it manages windows; false without it.
  bool StartWindowManager() {
    if (!live::Have("openbox") || !live::Have("xprop")) return false;
    window_manager_.Start({{"openbox"}, {server_.DisplayVariable()}, {}, Dir() / "openbox.err"});
    return WaitUntil("the window manager", [&] {
      return Output(server_, Dir(), {"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"})
                 .find("window id") != std::string::npos;
    });
  }

  // Asks the game to end with SIGTERM; its status.
  int Terminate() {
    game_.Signal(SIGTERM);
    return game_.Wait();
  }

  std::string Diagnostics() const {
    return "\ngame's stderr: " + live::Slurp(Dir() / "stderr.txt") +
           "\nxdotool: " + live::Slurp(Dir() / "xdotool.err");
  }

 private:
  live::RunDir dir_;
  XServer server_;
  Process window_manager_;
  Process game_;
  unsigned long window_ = 0;
};

// The window tests, skipped on a machine without the tools they need.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!live::Have("Xvfb") || !live::Have("xdotool") || !live::Have("import")) {
      GTEST_SKIP() << "Xvfb, xdotool and ImageMagick are needed for the window console's "
                      "tests (apt-get install xvfb xdotool imagemagick)";
    }
  }
};

// Starts the game with `args` and takes the window's picture (window.png) once the game's
// clock is well past the title's last line, so that the window has presented it, however
// late the machine let it; then ends it (how it ends is the ending tests' to check).
// Whether all of that went.
inline bool TitlePicture(WindowRun& run, const std::vector<std::string>& args) {
  if (!run.ServerUp()) return false;
  run.Start({args});
  return run.WaitFor("the title", TitleWritten) &&
         run.WaitUntil("the window", [&] { return run.Window() != 0; }) &&
         run.WaitFor("the clock past 1.2 s",
                     [](const std::string& trace) { return ClockPast(trace, 1'200'000); }) &&
         run.Capture("window.png") && run.Terminate() != -1;
}

// --- Pictures -------------------------------------------------------------------------------

// A picture's RGB bytes, read through ImageMagick.
inline std::vector<uint8_t> ReadRgb(const fs::path& png) {
  const fs::path rgb = fs::path(png).replace_extension(".rgb");
  if (Run({{"convert", png.string(), "-depth", "8", "rgb:" + rgb.string()}}, 60) != 0) return {};
  const std::string bytes = live::Slurp(rgb);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Where a capture of `width` columns differs from what was expected by more than
// `tolerance` in a channel: how many pixels, and the first of them. `expected` gives a
// pixel's colour as 0xRRGGBB, or nothing for a pixel not to compare.
struct Difference {
  int pixels = 0;
  std::string first;  // "x,y"
};
inline Difference Compare(const std::vector<uint8_t>& shown, int width,
                          const std::function<std::optional<uint32_t>(int x, int y)>& expected,
                          int tolerance) {
  Difference difference;
  const int height = static_cast<int>(shown.size() / 3 / static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::optional<uint32_t> want = expected(x, y);
      if (!want) continue;
      const size_t i =
          (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
      for (int c = 0; c < 3; ++c) {
        const int channel = static_cast<int>(*want >> (16 - 8 * c) & 0xFF);
        if (std::abs(shown[i + static_cast<size_t>(c)] - channel) > tolerance) {
          if (difference.pixels++ == 0)
            difference.first = std::to_string(x) + "," + std::to_string(y);
          break;
        }
      }
    }
  }
  return difference;
}

// The colour of pixel i of an RGB picture, as 0xRRGGBB.
inline uint32_t RgbAt(const std::vector<uint8_t>& rgb, size_t i) {
  return static_cast<uint32_t>(rgb[i * 3]) << 16 | static_cast<uint32_t>(rgb[i * 3 + 1]) << 8 |
         rgb[i * 3 + 2];
}

// A 640x400 RGB capture as the palette's colour numbers (0 where no colour matches).
inline Picture PaletteIndices(const std::vector<uint8_t>& rgb) {
  Picture picture(640 * 400, 0);
  for (size_t i = 0; i < picture.size(); ++i) {
    for (uint8_t c = 0; c < 8; ++c) {
      if (kPalette[c].r == rgb[i * 3] && kPalette[c].g == rgb[i * 3 + 1] &&
          kPalette[c].b == rgb[i * 3 + 2]) {
        picture[i] = c;
      }
    }
  }
  return picture;
}

// The rows of a screen dump's colour block with a blinking cell in them (1-based).
inline std::set<int> BlinkingRows(const std::string& dump) {
  const std::vector<std::string> lines = live::Lines(dump);
  std::set<int> rows;
  // "@ <ms>", 25 text lines, then 25 colour lines.
  for (int row = 1; row <= 25 && 26 + row - 1 < static_cast<int>(lines.size()); ++row) {
    for (const char c : lines[static_cast<size_t>(25 + row)]) {
      if (c >= 'g' && c <= 'v') rows.insert(row);
    }
  }
  return rows;
}

// The headless console's picture at `snap` (png/snap-<snap>.png) and its screen dump
// (dump.txt), in `dir`: the title on the drive A there, or the recording rec.txt played.
inline int Headless(const fs::path& dir, const std::vector<std::string>& run,
                    const std::string& snap) {
  std::vector<std::string> argv = {GULBORIN_BINARY, "--console", "headless"};
  argv.insert(argv.end(), run.begin(), run.end());
  const std::vector<std::string> outputs = {
      "--snap", snap, "--png", (dir / "png").string(), "--screen", (dir / "dump.txt").string()};
  argv.insert(argv.end(), outputs.begin(), outputs.end());
  return Run({argv, {}, {}, dir / "headless.err", dir});
}

// The title headless at 1.5 s, with the drive A in `dir`.
inline int HeadlessTitle(const fs::path& dir) {
  return Headless(dir, {"--drive-a", (dir / "A").string(), "--until", "1600"}, "1500");
}

// The run's recording (rec.txt) played headless on a drive A: at the fastest pace traces the
// same game as the run did (trace.txt).
inline void ExpectReplaysAlike(const fs::path& dir) {
  fs::create_directories(dir / "B");
  std::ofstream(dir / "B" / "INV.SPD") << " 1        ";
  ASSERT_EQ(Run({{GULBORIN_BINARY, "--console", "headless", "--trace-all", "--drive-a",
                  (dir / "B").string(), "--input", (dir / "rec.txt").string(), "--trace",
                  (dir / "replayed.txt").string()}}),
            0);
  EXPECT_EQ(
      Run({{GULBORIN_TRACE_DIFF, (dir / "trace.txt").string(), (dir / "replayed.txt").string()},
           {},
           dir / "diff.txt"}),
      0)
      << live::Slurp(dir / "diff.txt");
}

}  // namespace gulborin::xvfb
