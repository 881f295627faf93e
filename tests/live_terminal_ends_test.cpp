// SPDX-License-Identifier: GPL-2.0-or-later
// How a game in a terminal ends when the terminal misbehaves: it stops reading, its input
// hangs up while it is too small, or an end signal comes in the middle of the game's waits.
// The game runs on ptys this test owns. The only time limit is the one that keeps a game
// that hangs from holding up the suite; it is generous enough for a sanitizer build on a
// loaded machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "live_support.h"

namespace {

namespace fs = std::filesystem;
using gulborin::live::Slurp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kHangLimit = 30s;
constexpr const char* kSavedSpeed = " 5        ";  // what Shutdown writes for the default

struct Pty {
  int master = -1;
  int slave = -1;  // kept open on our side to read its modes and see whether it takes bytes

  Pty(int rows, int columns) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) master = slave = -1;
  }
  ~Pty() {
    CloseMaster();
    if (slave >= 0) ::close(slave);
  }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  void CloseMaster() {
    if (master >= 0) ::close(master);
    master = -1;
  }
};

// The game with its own directory: drive A: (no saved speed yet, so the default is what
// Shutdown saves), and its standard error.
class Game {
 public:
  explicit Game(const std::string& name) : dir_("ends-" + name) {}
  ~Game() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Runs the game with `in` as standard input, `out` as standard output; `out` is also its
  // controlling terminal, so that it is told of resizes.
  void Start(int in, int out) {
    const std::string binary = GULBORIN_BINARY;
    const std::string drive = (dir_ / "A").string();
    const std::string errors = (dir_ / "stderr").string();
    const char* argv[] = {binary.c_str(), "--console",   "terminal", "--mute",
                          "--drive-a",    drive.c_str(), nullptr};
    const char* envp[] = {"TERM=xterm-256color", "LANG=C.UTF-8", nullptr};
    pid_ = ::fork();
    if (pid_ != 0) return;
    ::setsid();
    ::ioctl(out, TIOCSCTTY, 0);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, STDERR_FILENO);
    // Our ends of the ptys must not live on in the game: a master it held would never hang up.
    ::close_range(3, ~0u, 0);
    ::execve(argv[0], const_cast<char* const*>(argv), const_cast<char* const*>(envp));
    ::_exit(127);
  }

  // Waits, calling `meanwhile` between looks, for the game to end; its wait status, or
  // nothing when it had not ended within the hang limit (it is then killed).
  template <typename Meanwhile>
  std::optional<int> WaitForEnd(Meanwhile meanwhile) {
    const auto deadline = Clock::now() + kHangLimit;
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return status;
      }
      meanwhile();
    }
    return std::nullopt;
  }
  std::optional<int> WaitForEnd() {
    return WaitForEnd([] { std::this_thread::sleep_for(20ms); });
  }

  pid_t Pid() const { return pid_; }
  std::string SavedSpeed() const { return Slurp(dir_ / "A" / "INV.SPD"); }
  std::string Errors() const { return Slurp(dir_ / "stderr"); }

 private:
  gulborin::live::RunDir dir_;
  pid_t pid_ = -1;
  bool exited_ = false;
};

// Reads what the game wrote to `master` within `ms`, and answers its start-up queries on
// `answer_to` as a terminal without the kitty protocol does. False once the pty hung up.
bool Pump(int master, std::string& seen, int answer_to, int ms) {
  pollfd fd{master, POLLIN, 0};
  if (::poll(&fd, 1, ms) <= 0) return true;
  char buffer[8192];
  const ssize_t n = ::read(master, buffer, sizeof buffer);
  if (n <= 0) return false;
  const bool asked = seen.find("\x1b[c") == std::string::npos;
  seen.append(buffer, static_cast<size_t>(n));
  if (asked && seen.find("\x1b[c") != std::string::npos) {
    const std::string answer = "\x1b[1;2R\x1b[?62;22c";
    EXPECT_EQ(::write(answer_to, answer.data(), answer.size()),
              static_cast<ssize_t>(answer.size()));
  }
  return true;
}

// Takes what is left to read.
void Drain(int master, std::string& seen) {
  char buffer[8192];
  pollfd fd{master, POLLIN, 0};
  while (::poll(&fd, 1, 0) > 0) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) return;
    seen.append(buffer, static_cast<size_t>(n));
  }
}

// Pumps until `what` has been written (after `from`), within the hang limit.
bool PumpUntil(int master, std::string& seen, int answer_to, std::string_view what,
               size_t from = 0) {
  const auto deadline = Clock::now() + kHangLimit;
  while (Clock::now() < deadline) {
    if (seen.find(what, from) != std::string::npos) return true;
    if (!Pump(master, seen, answer_to, 50)) return false;
  }
  return false;
}

constexpr std::string_view kFrameEnd = "\x1b[?2026l";
constexpr std::string_view kLeaveScreen = "\x1b[?1049l";

void ExpectEndedThroughShutdown(const std::optional<int>& status, const Game& game) {
  ASSERT_TRUE(status.has_value()) << "still running after the hang limit; stderr:\n"
                                  << game.Errors();
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0) << game.Errors();
  EXPECT_EQ(game.SavedSpeed(), kSavedSpeed) << "the speed is saved by the game's Shutdown";
}

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

TEST(LiveTerminalEnds, ATerminalThatStopsReadingStillLetsSigtermEndTheGame) {
  Pty pty(25, 80);
  ASSERT_GE(pty.master, 0);
  Game game("stalled");
  game.Start(pty.slave, pty.slave);
  std::string seen;
  ASSERT_TRUE(PumpUntil(pty.master, seen, pty.master, kFrameEnd)) << game.Errors();
  // A game in play, so that it draws all the time.
  ASSERT_EQ(::write(pty.master, " ", 1), 1);
  const size_t at_space = seen.size();
  ASSERT_TRUE(PumpUntil(pty.master, seen, pty.master, kFrameEnd, at_space));

  // From now on nobody reads. Resizes make it draw whole screens, so the pty's buffer fills
  // soon; it is full once our own end of the slave cannot write either.
  bool stalled = false;
  int full_looks = 0;
  const auto deadline = Clock::now() + kHangLimit;
  for (int i = 0; Clock::now() < deadline; ++i) {
    pollfd out{pty.slave, POLLOUT, 0};
    full_looks = ::poll(&out, 1, 0) == 0 ? full_looks + 1 : 0;
    if (full_looks >= 5) {
      stalled = true;
      break;
    }
    winsize size{};
    size.ws_row = static_cast<unsigned short>(25 + i % 2);
    size.ws_col = 80;
    ::ioctl(pty.master, TIOCSWINSZ, &size);
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(stalled) << "the pty's buffer never filled";

  ASSERT_EQ(::kill(game.Pid(), SIGTERM), 0);
  ExpectEndedThroughShutdown(game.WaitForEnd(), game);
}

TEST(LiveTerminalEnds, AStandardInputThatHangsUpEndsAGameWaitingForRoom) {
  // The screen is too small; the keys come from another pty, which is not the game's
  // controlling terminal, so that its hang-up brings no SIGHUP: only its input ends.
  Pty screen(10, 40);
  Pty keys(25, 80);
  ASSERT_GE(screen.master, 0);
  ASSERT_GE(keys.master, 0);
  Game game("hangup");
  game.Start(keys.slave, screen.slave);
  std::string seen;
  ASSERT_TRUE(PumpUntil(screen.master, seen, keys.master, "terminal is 40x10")) << game.Errors();
  keys.CloseMaster();
  const auto status = game.WaitForEnd([&] { Pump(screen.master, seen, -1, 20); });
  ExpectEndedThroughShutdown(status, game);
}

TEST(LiveTerminalEnds, SigtermInTheGamesWaitsEndsItAndPutsTheModesBack) {
  const struct {
    const char* name;
    const char* keys;  // typed once the title is shown, before the signal
  } cases[] = {{"title", ""}, {"play", " "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty(25, 80);
    ASSERT_GE(pty.master, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    Game game(c.name);
    game.Start(pty.slave, pty.slave);
    std::string seen;
    ASSERT_TRUE(PumpUntil(pty.master, seen, pty.master, kFrameEnd)) << game.Errors();
    termios raw{};
    ASSERT_EQ(tcgetattr(pty.slave, &raw), 0);
    EXPECT_FALSE(SameModes(raw, before)) << "the game set its own modes";
    const size_t typed = std::strlen(c.keys);
    if (typed > 0) {
      ASSERT_EQ(::write(pty.master, c.keys, typed), static_cast<ssize_t>(typed));
      ASSERT_TRUE(PumpUntil(pty.master, seen, pty.master, kFrameEnd, seen.size()));
    }
    const size_t at_signal = seen.size();
    ASSERT_EQ(::kill(game.Pid(), SIGTERM), 0);
    const auto status = game.WaitForEnd([&] { Pump(pty.master, seen, pty.master, 20); });
    ExpectEndedThroughShutdown(status, game);
    Drain(pty.master, seen);
    EXPECT_NE(seen.find(kLeaveScreen, at_signal), std::string::npos) << "the screen left";
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_TRUE(SameModes(after, before)) << "the terminal's modes put back";
  }
}

}  // namespace
