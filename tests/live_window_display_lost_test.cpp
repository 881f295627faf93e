// The window's X server goes away under a running game: the game ends through its
// Shutdown, as when the window is closed, and saves the speed, instead of Xlib ending the
// program on the spot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "live_support.h"

namespace {

namespace fs = std::filesystem;
using gulborin::live::Slurp;

TEST(WindowDisplayLost, KillingTheXServerEndsThroughShutdownAndSavesTheSpeed) {
  if (!gulborin::live::Have("Xvfb")) GTEST_SKIP() << "no Xvfb";
  const fs::path dir = gulborin::live::FreshRunDir("xlost");
  std::ofstream(dir / "A" / "INV.SPD") << " 3        ";
  // Its own server; the game is on its title when the server dies.
  const std::string script = R"sh(
set -u
dir=$1 bin=$2
# The server picks its display itself and names it once it listens: two runs side by side
# that each looked for a free number could both take the same one.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$dir/display" >/dev/null 2>&1 & xvfb=$!
for i in $(seq 600); do [ -s "$dir/display" ] && break; sleep 0.1; done
n=$(cat "$dir/display")
DISPLAY=:$n SDL_AUDIODRIVER=dummy "$bin" --console window --no-focus-pause --mute --drive-a "$dir/A" \
  --trace "$dir/trace.txt" 2>"$dir/stderr.txt" & game=$!
for i in $(seq 600); do grep -q PrintText "$dir/trace.txt" 2>/dev/null && break; sleep 0.1; done
wc -l <"$dir/trace.txt" >"$dir/lines_at_kill"
kill -KILL $xvfb
wait $xvfb 2>/dev/null
for i in $(seq 600); do kill -0 $game 2>/dev/null || break; sleep 0.1; done
kill -KILL $game 2>/dev/null
wait $game
echo $? >"$dir/status"
)sh";
  std::ofstream(dir / "run.sh") << script;
  const std::string command =
      "bash " + (dir / "run.sh").string() + " " + dir.string() + " " GULBORIN_BINARY;
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string err = Slurp(dir / "stderr.txt");
  EXPECT_EQ(Slurp(dir / "status"), "0\n") << err;
  EXPECT_EQ(err.find("broken"), std::string::npos) << err;
  // The save comes after the server died, from the game's Shutdown.
  const std::string trace = Slurp(dir / "trace.txt");
  size_t at_kill = 0;
  for (int n = std::stoi("0" + Slurp(dir / "lines_at_kill")); n > 0; --n) {
    at_kill = trace.find('\n', at_kill) + 1;
  }
  EXPECT_NE(trace.find("WriteBytes \" 3        \" -> ok", at_kill), std::string::npos) << err;
  EXPECT_NE(trace.rfind("EndProgram"), std::string::npos);
  EXPECT_EQ(Slurp(dir / "A" / "INV.SPD"), " 3        ");
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
