// A signal that ends the program by its default action, sent to a game in a terminal: the
// terminal's modes are put back first, and the program still ends as that signal ends it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "live_support.h"

namespace {

namespace fs = std::filesystem;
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
    const std::string script = R"sh(
set -u
dir=$1 sig=$2 sock=gulborin-sig-$$
tmux -u -L $sock -f /dev/null new-session -d -x 80 -y 25 -e LANG=C.UTF-8 "sh $dir/pane.sh; sleep 60"
for i in $(seq 600); do grep -q PrintText "$dir/trace.txt" 2>/dev/null && break; sleep 0.1; done
kill -$sig "$(cat "$dir/pid")"
for i in $(seq 600); do [ -s "$dir/after" ] && break; sleep 0.1; done
tmux -L $sock kill-server
)sh";
    std::ofstream(dir / "run.sh") << script;
    const std::string command = "bash " + (dir / "run.sh").string() + " " + d + " " + c.name;
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(Slurp(dir / "status"), std::to_string(128 + c.number) + "\n");
    EXPECT_FALSE(Slurp(dir / "before").empty());
    EXPECT_EQ(Slurp(dir / "after"), Slurp(dir / "before"));
  }
}

}  // namespace
