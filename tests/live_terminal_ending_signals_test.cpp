// SPDX-License-Identifier: GPL-2.0-or-later
// A signal that ends the program by its default action, sent to a game in a terminal: the
// terminal's modes are put back first, and the program still ends as that signal ends it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "live_support.h"

namespace {

namespace fs = std::filesystem;
using gulborin::live::PollUntil;
using gulborin::live::Quote;
using gulborin::live::Shell;
using gulborin::live::Slurp;

TEST(TerminalEndingSignals, PutTheTerminalBackAndEndAsTheSignalWould) {
  if (!gulborin::live::Have("tmux")) GTEST_SKIP() << "no tmux";
  const struct {
    const char* name;
    int number;
  } cases[] = {{"USR1", SIGUSR1}, {"ALRM", SIGALRM}, {"XFSZ", SIGXFSZ}, {"PROF", SIGPROF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const gulborin::live::RunDir run("sig-" + std::string(c.name));
    const fs::path& dir = run.path();
    // The pane's shell notes the modes before and after; the game is on its title when the
    // signal comes.
    const std::string d = dir.string();
    std::ofstream(dir / "pane.sh")
        << "stty -g >" << d << "/before\n"
        << "sh -c 'echo $$ >" << d << "/pid; exec " GULBORIN_BINARY
        << " --console terminal --mute --drive-a " << d << "/A --trace " << d << "/trace.txt'\n"
        << "echo $? >" << d << "/status\n"
        << "stty -g >" << d << "/after\n";
    const std::string socket = "gulborin-sig-" + std::to_string(::getpid());
    const std::string tmux = "tmux -u -L " + Quote(socket) + " ";
    ASSERT_EQ(Shell(tmux + "-f /dev/null new-session -d -x 80 -y 25 -e LANG=C.UTF-8 " +
                    Quote("sh " + Quote((dir / "pane.sh").string()) + "; sleep 60")),
              0);
    const bool on_title =
        PollUntil([&] { return Slurp(dir / "trace.txt").find("PrintText") != std::string::npos; });
    const int pid = std::atoi(Slurp(dir / "pid").c_str());
    if (on_title && pid > 0) ::kill(pid, c.number);
    const bool after = PollUntil([&] { return !Slurp(dir / "after").empty(); });
    Shell(tmux + "kill-server");
    ASSERT_TRUE(on_title) << "the game never showed its title";
    ASSERT_GT(pid, 0) << "the pane never noted the game's process id";
    ASSERT_TRUE(after) << "the pane never noted the modes after the game";
    EXPECT_EQ(Slurp(dir / "status"), std::to_string(128 + c.number) + "\n");
    EXPECT_FALSE(Slurp(dir / "before").empty());
    EXPECT_EQ(Slurp(dir / "after"), Slurp(dir / "before"));
  }
}

}  // namespace
