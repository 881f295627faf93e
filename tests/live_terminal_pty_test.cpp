// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal console on a terminal of the test's own (fake_terminal.h): what a real
// terminal shows through its answers, the ends that signals bring, and what is left after.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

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
  ASSERT_EQ(std::system(("cd " + Quote(dir.string()) + " && " GULBORIN_BINARY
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
