// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal console on a terminal of the test's own (fake_terminal.h): what a real
// terminal shows through its answers, the ends that signals bring, and what is left after.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fake_terminal.h"
#include "live_support.h"

namespace {

namespace fs = std::filesystem;
using gulborin::live::FakeTerminal;
using gulborin::live::Quote;
using gulborin::live::Slurp;

// The game has drawn its title's first line (it writes its text in the clear).
bool TitleShown(const std::string& output) { return output.find("\xe2\x96") != std::string::npos; }

// A replay in the terminal plays on a drive of its own in $TMPDIR; whichever signal ends
// the run, the terminal's own handlers included, that drive goes with it.
TEST(TerminalOnAPty, ASignalThatEndsAReplayTakesItsDriveAlong) {
  const gulborin::live::RunDir run("pty-replay");
  const fs::path& dir = run.path();
  std::ofstream(dir / "keys.txt") << "0 type space\n3000 type -\n";
  ASSERT_EQ(std::system(("cd " + Quote(dir.string()) +
                         " && " GULBORIN_BINARY
                         " --no-settings --console headless --drive-a A --input keys.txt"
                         " --record rec.txt >/dev/null 2>&1")
                            .c_str()),
            0);
  const struct {
    int signal;
    bool through_shutdown;  // an end request: the game ends as RETURN ends it
  } cases[] = {{SIGINT, true}, {SIGTERM, true}, {SIGHUP, true}, {SIGUSR1, false}, {SIGALRM, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    const fs::path tmp = dir / ("tmp" + std::to_string(c.signal));
    fs::create_directory(tmp);
    FakeTerminal terminal(25, 80, {});
    ASSERT_TRUE(terminal.Open());
    ASSERT_TRUE(terminal.Start("cd " + Quote(dir.string()) + " && TMPDIR=" + Quote(tmp.string()) +
                                   " exec " GULBORIN_BINARY
                                   " --no-settings --console terminal --mute --replay rec.txt",
                               (dir / "err.txt").string()));
    ASSERT_TRUE(terminal.PumpUntil(TitleShown)) << Slurp(dir / "err.txt");
    EXPECT_FALSE(fs::is_empty(tmp)) << "the replay plays on a drive of its own";
    ::kill(terminal.Pid(), c.signal);
    const int status = terminal.Wait();
    if (c.through_shutdown) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    }
    EXPECT_TRUE(fs::is_empty(tmp)) << "the replay's drive is left behind";
  }
}

}  // namespace

namespace {

// The state letter /proc gives a process ('T' stopped), or '?' once it is gone.
char ProcessState(int pid) {
  const std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
  const size_t name_end = stat.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= stat.size() ? '?' : stat[name_end + 2];
}

// Ctrl-Z stops the game only where a job-control shell can bring it back: as the session's
// own process it plays on (and says so at its end); as a job of an interactive shell, also
// under a wrapper script that waits for it, the job stops and fg resumes it.
TEST(TerminalOnAPty, CtrlZStopsOnlyWhatAShellCanResume) {
  if (!gulborin::live::Have("bash")) GTEST_SKIP() << "no bash";
  const gulborin::live::RunDir run("pty-suspend");
  const fs::path& dir = run.path();
  const std::string d = Quote(dir.string());
  const std::string game =
      "sh -c 'echo $$ >pid; exec \"$0\" \"$@\"' " GULBORIN_BINARY
      " --no-settings --console terminal --mute --drive-a A --trace-all --trace trace.txt";
  std::ofstream(dir / "wrapper.sh") << game << "\necho wrapped-end\n";
  const struct {
    const char* name;
    std::string typed;  // typed at the shell's prompt; empty: the game is the session's own
    bool stops;
    const char* after;  // what the shell says once the game has ended (not what was typed)
  } cases[] = {
      {"the session's own process", "", false, ""},
      {"a job of an interactive shell", game + "; echo game-$((6*7))\r", true, "game-42"},
      {"under a wrapper script", "sh wrapper.sh\r", true, "wrapped-end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "pid");
    fs::remove(dir / "trace.txt");
    FakeTerminal terminal(25, 80, {});
    ASSERT_TRUE(terminal.Open());
    const std::string shell = c.typed.empty() ? "cd " + d + " && exec " + game
                                              : "cd " + d + " && PS1='$ ' exec bash --norc -i 2>&1";
    ASSERT_TRUE(terminal.Start(shell, (dir / "err.txt").string()));
    if (!c.typed.empty()) {
      ASSERT_TRUE(terminal.PumpUntil(
          [](const std::string& out) { return out.find("$ ") != std::string::npos; }));
      terminal.Type(c.typed);
    }
    ASSERT_TRUE(terminal.PumpUntil(TitleShown)) << terminal.Output();
    ASSERT_TRUE(
        terminal.PumpUntil([&](const std::string&) { return !Slurp(dir / "pid").empty(); }));
    const int pid = std::atoi(Slurp(dir / "pid").c_str());
    const auto waits_for_a_key = [&](const std::string&) {
      return gulborin::live::TitleWaitsForAKey(Slurp(dir / "trace.txt"));
    };
    ASSERT_TRUE(terminal.PumpUntil(waits_for_a_key));
    terminal.Type("\x1a");
    if (c.stops) {
      EXPECT_TRUE(terminal.PumpUntil([&](const std::string&) { return ProcessState(pid) == 'T'; }))
          << "Ctrl-Z did not stop the game";
      const size_t shown = terminal.Output().size();
      terminal.Type("fg\r");
      EXPECT_TRUE(terminal.PumpUntil([&](const std::string& out) {
        return ProcessState(pid) != 'T' && TitleShown(out.substr(shown));
      })) << "fg did not bring the game back";
    }
    // Any key but the space bar ends the program from its title: it runs (again).
    terminal.Type("q");
    if (c.typed.empty()) {
      const int status = terminal.Wait();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      EXPECT_NE(Slurp(dir / "err.txt").find("Ctrl-Z did not stop the game"), std::string::npos)
          << Slurp(dir / "err.txt");
    } else {
      EXPECT_TRUE(terminal.PumpUntil([&](const std::string& out) {
        return out.find(std::string(c.after) + "\r\n") != std::string::npos;
      })) << terminal.Output().substr(terminal.Output().size() > 400
                                          ? terminal.Output().size() - 400
                                          : 0);
      // The shell goes with the fake terminal.
    }
  }
}

}  // namespace

namespace {

// A terminal of 80x24, the size most terminal emulators start at: where it takes window
// operations, it is asked to grow by the row the game needs and given its size back on every
// way out; where it does not (tmux answers the size report but never resizes), the game
// says it is too small, as ever.
TEST(TerminalOnAPty, ATerminalTooSmallIsAskedToGrowAndGivenItsSizeBack) {
  const gulborin::live::RunDir run("pty-grow");
  const fs::path& dir = run.path();
  enum class End { Key, Term, Usr1, Hup };
  const struct {
    const char* name;
    int rows, columns;
    FakeTerminal::Behaviour behaviour;
    End end;
    bool plays;  // the game's title is shown, not the refusal
    std::vector<std::string> asked;
  } cases[] = {
      {"grows, ends by a key", 24, 80, {true, true}, End::Key, true, {"25x80", "24x80"}},
      {"grows, ends by SIGTERM", 24, 80, {true, true}, End::Term, true, {"25x80", "24x80"}},
      {"grows, ends by SIGHUP", 24, 80, {true, true}, End::Hup, true, {"25x80", "24x80"}},
      {"grows, ends by SIGUSR1", 24, 80, {true, true}, End::Usr1, true, {"25x80", "24x80"}},
      {"wider, grows by its rows only",
       24,
       100,
       {true, true},
       End::Key,
       true,
       {"25x100", "24x100"}},
      {"answers but never resizes", 24, 80, {true, false}, End::Key, false, {"25x80"}},
      {"takes no window operations", 24, 80, {false, true}, End::Key, false, {}},
      {"large enough already", 25, 80, {true, true}, End::Key, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir / "trace.txt");
    FakeTerminal terminal(c.rows, c.columns, c.behaviour);
    ASSERT_TRUE(terminal.Open());
    ASSERT_TRUE(terminal.Start("cd " + Quote(dir.string()) +
                                   " && exec " GULBORIN_BINARY
                                   " --no-settings --console terminal --mute --drive-a A"
                                   " --trace-all --trace trace.txt",
                               (dir / "err.txt").string()));
    const std::string refusal = "gulborin: the terminal is " + std::to_string(c.columns) + "x" +
                                std::to_string(c.rows) + "; it needs at least 80x25.";
    if (c.plays) {
      ASSERT_TRUE(terminal.PumpUntil([&](const std::string&) {
        return gulborin::live::TitleWaitsForAKey(Slurp(dir / "trace.txt"));
      })) << Slurp(dir / "err.txt");
      EXPECT_EQ(terminal.Output().find(refusal), std::string::npos);
    } else {
      ASSERT_TRUE(terminal.PumpUntil(
          [&](const std::string& out) { return out.find(refusal) != std::string::npos; }));
    }
    switch (c.end) {
      case End::Key:
        terminal.Type(c.plays ? "q" : "\r");
        break;
      case End::Term:
        ::kill(terminal.Pid(), SIGTERM);
        break;
      case End::Hup:
        ::kill(terminal.Pid(), SIGHUP);
        break;
      case End::Usr1:
        ::kill(terminal.Pid(), SIGUSR1);
        break;
    }
    const int status = terminal.Wait();
    EXPECT_TRUE(WIFEXITED(status) || WIFSIGNALED(status)) << status;
    EXPECT_EQ(terminal.SizesAsked(), c.asked);
    EXPECT_EQ(terminal.Size(), std::to_string(c.rows) + "x" + std::to_string(c.columns));
    // The size goes back after the screen is the shell's again.
    if (c.asked.size() == 2) {
      const std::string& out = terminal.Output();
      EXPECT_LT(out.rfind("\x1b[?1049l"), out.rfind("\x1b[8;" + std::to_string(c.rows) + ";"));
    }
  }
}

}  // namespace
