// SPDX-License-Identifier: GPL-2.0-or-later
// Terminals the game cannot be shown in: one line saying what to do instead, nothing drawn,
// the terminal as it was. And a terminal too small for it: a message that fits.
#include "tmux_fixture.h"

namespace gulborin::tmux {
namespace {

// One environment in which the game must refuse to start; `says` is matched right after the
// "gulborin: " prefix.
struct Unsupported {
  const char* name;
  std::vector<std::string> env;
  std::string says;  // a part of the one-line message
};
// GoogleTest finds this by argument-dependent lookup and prints a failing case by its name instead
// of its raw bytes.
void PrintTo(const Unsupported& u, std::ostream* out) { *out << u.name; }

class TerminalUnsupported : public TerminalGame, public ::testing::WithParamInterface<Unsupported> {
 protected:
  TerminalUnsupported() : TerminalGame(Options{.env = GetParam().env}) {}
};

TEST_P(TerminalUnsupported, SaysWhatToDoInOneLineAndLeavesTheTerminalAlone) {
  // No key is sent first: the game has to end by itself.
  ExpectTerminalRestored(2);
  const std::string messages = Messages();
  EXPECT_NE(messages.find("gulborin: " + GetParam().says), std::string::npos) << messages;
  EXPECT_EQ(std::count(messages.begin(), messages.end(), '\n'), 1) << messages;
  // A trace file that was never created and an empty one both pass here.
  EXPECT_EQ(testing::ReadFile(dir_.path() / "trace").value_or(""), "") << "the game never began";
}

// The names become part of the test names, so they must be unique and hold no spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalUnsupported,
    ::testing::Values(
        Unsupported{"LinuxConsole", {"TERM=linux"}, "TERM=linux: the Linux text console"},
        Unsupported{"Vt100", {"TERM=vt100"}, "TERM=vt100 cannot show"},
        Unsupported{"Dumb", {"TERM=dumb"}, "TERM=dumb cannot show"},
        Unsupported{"LcAllC", {"LC_ALL=C"}, "LC_ALL=C is not a UTF-8 locale and overrides LANG"},
        Unsupported{"LcCtypePosix", {"LC_CTYPE=POSIX"}, "LC_CTYPE=POSIX is not a UTF-8 locale"}),
    [](const auto& param) { return std::string(param.param.name); });

// A terminal too small for the game: what it shows instead, its lines joined.
class TooSmallTerminal : public TerminalGame {
 protected:
  using TerminalGame::TerminalGame;

  std::string Message() {
    std::string shown;
    EXPECT_TRUE(WaitFor([&](const auto& lines) {
      shown.clear();
      for (const std::string& line : lines)
        if (!line.empty()) shown += (shown.empty() ? "" : " ") + line;
      return shown.find("quit.") != std::string::npos;
    })) << Screen();
    return shown;
  }
};

class NarrowTerminal : public TooSmallTerminal {
 protected:
  NarrowTerminal() : TooSmallTerminal(Options{.columns = 40}) {}
};

TEST_F(NarrowTerminal, TheTooSmallMessageIsWrappedToItsWidthAndReturnQuits) {
  EXPECT_EQ(Message(),
            "gulborin: the terminal is 40x25; it needs at least 80x25. Enlarge it, or press "
            "RETURN to quit.");
  for (const std::string& line : Capture()) EXPECT_EQ(line.find("  "), std::string::npos) << line;
  Keys("Enter");
  ExpectTerminalRestored();
}

// tmux answers the size report but never takes a resize: at 80x24 the game is refused as
// before, and the pane keeps its size.
class ShortTerminal : public TooSmallTerminal {
 protected:
  ShortTerminal() : TooSmallTerminal(Options{.rows = 24}) {}
};

TEST_F(ShortTerminal, TmuxTakesNoResizeSoTheTooSmallMessageStays) {
  EXPECT_EQ(Message(),
            "gulborin: the terminal is 80x24; it needs at least 80x25. Enlarge it, or press "
            "RETURN to quit.");
  Keys("Enter");
  ExpectTerminalRestored();
  EXPECT_EQ(Tmux("display-message -p '#{pane_width}x#{pane_height}'"), "80x24\n");
}

}  // namespace
}  // namespace gulborin::tmux
