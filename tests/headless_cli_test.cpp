// SPDX-License-Identifier: GPL-2.0-or-later
// The gulborin command line: options, their errors, and the headless runs they start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "entry/options.h"
#include "temp_dir.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class GulborinCommand : public ::testing::Test {
 protected:
  // Runs the binary in `dir` with no terminal and no display (other tests of this process may
  // have chosen an SDL video driver); `env` goes before it. A run that hangs is cut off.
  // `before` is shell text run first in `dir` (a writer for a FIFO, say); `redirect` sets
  // the standard descriptors.
  Outcome Run(const std::string& args, const std::string& env = "",
              const std::string& redirect = "</dev/null >out.txt", const std::string& before = "") {
    const std::string command = "cd '" + dir.string() + "' && " + before +
                                " env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + env +
                                " timeout -k 5 " + std::to_string(60 * GULBORIN_TIME_SCALE) +
                                " '" GULBORIN_BINARY "' " + args + " " + redirect + " 2>err.txt";
    const int raw = std::system(command.c_str());
    Outcome outcome;
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.out = Slurp(dir / "out.txt");
    outcome.err = Slurp(dir / "err.txt");
    return outcome;
  }
  void Put(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  static std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string LastLine(const std::string& text) {
    std::istringstream in(text);
    std::string line, last;
    while (std::getline(in, line)) last = line;
    return last;
  }

  TempDir temp_{"cli"};
  const fs::path dir = temp_.path();
};

TEST_F(GulborinCommand, VersionAndHelpPrintAndExitZero) {
  const Outcome version = Run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.substr(0, version.out.find('\n') + 1),
            std::string("gulborin ") + GULBORIN_VERSION + "\n");
  EXPECT_NE(version.out.find("GPL-2.0-or-later"), std::string::npos) << version.out;
  const Outcome help = Run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // The usage line names every option that is for all consoles; the list names them all.
  const std::string synopsis = help.out.substr(0, help.out.find("\n  --"));
  for (const OptionSpec& row : OptionTable()) {
    std::string spelled(row.name);
    if (!row.value_name.empty()) spelled += " " + std::string(row.value_name);
    EXPECT_NE(help.out.find("\n  " + spelled), std::string::npos) << spelled << "\n" << help.out;
    if (row.consoles.empty()) {
      EXPECT_NE(synopsis.find("[" + spelled + "]"), std::string::npos) << spelled << "\n"
                                                                       << synopsis;
    }
  }
  for (const char* key : {"space bar", "ESC or Ctrl-C", "RETURN", "F12"}) {
    EXPECT_NE(help.out.find(key), std::string::npos) << key;
  }
  // It points at the installed documents, not at a path of the source tree.
  EXPECT_NE(help.out.find(GULBORIN_DOC_DIR "/docs/headless.md"), std::string::npos) << help.out;
  // What could not be written is no success: one line says so.
  for (const char* args : {"--version", "--help"}) {
    const Outcome lost = Run(args, "", "</dev/null >/dev/full");
    EXPECT_EQ(lost.status, 1) << args;
    EXPECT_NE(lost.err.find("cannot write the standard output"), std::string::npos)
        << args << ": " << lost.err;
  }
}

TEST_F(GulborinCommand, BadCommandLinesGetOneLineNamingTheFaultAndStatus2) {
  Put("bad.txt", "0 type a\n100 jump\n");
  struct Case {
    const char* args;
    const char* names;  // a part of the one line on stderr
  };
  const Case cases[] = {
      {"--frobnicate", "unknown option '--frobnicate'"},
      {"--console", "--console needs a value"},
      {"--console vga", "bad value 'vga' for --console"},
      {"--console headless --until soon", "bad value 'soon' for --until"},
      {"--console headless --snap -5 --screen s.txt", "bad value '-5' for --snap"},
      {"--console headless --snap 100", "--snap needs --screen or --png"},
      {"--console headless --scale 2", "--scale is for --console window"},
      {"--console headless --mute", "--mute is for --console window or terminal"},
      {"--console terminal --input bad.txt", "--input is for --console headless"},
      {"--console window --scale 0", "bad value '0' for --scale"},
      {"--console window --aspect 5:4", "bad value '5:4' for --aspect"},
      {"--console terminal --volume 101", "bad value '101' for --volume"},
      {"--console headless --trace-all=yes", "--trace-all takes no value"},
      {"--console headless --input missing.txt", "cannot read missing.txt"},
      {"--console headless --input bad.txt",
       "bad.txt:2: unknown action 'jump' (down, hold, up, type or end)"},
      {"--console headless --trace no/such/dir/t.txt", "cannot write no/such/dir/t.txt"},
      {"", "no display and no terminal; use --console headless"},
      {"--console window", "window"},  // no display: the window host says why
  };
  for (const Case& c : cases) {
    const Outcome outcome = Run("--drive-a A " + std::string(c.args));
    EXPECT_EQ(outcome.status, 2) << c.args;
    EXPECT_NE(outcome.err.find(c.names), std::string::npos) << c.args << ": " << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1)
        << c.args << ": not one line: " << outcome.err;
    EXPECT_EQ(outcome.err.rfind("gulborin: ", 0), 0u) << outcome.err;
  }
}

TEST_F(GulborinCommand, AMalformedInputStopsTheRunBeforeAnythingRuns) {
  fs::create_directory(dir / "A");
  Put("in.txt", "100 type a\n50 type b\n");
  const Outcome outcome = Run("--console headless --drive-a A --input in.txt --trace t.txt");
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "gulborin: in.txt:2: time 50 is before the previous line's 100\n");
  EXPECT_FALSE(fs::exists(dir / "t.txt"));
  EXPECT_TRUE(fs::is_empty(dir / "A"));
}

TEST_F(GulborinCommand, AHeadlessRunStoppedByUntilEndsWithStoppedAndSavesNothing) {
  fs::create_directory(dir / "A");
  Put("A/INV.SPD", " 9        ");
  const Outcome outcome =
      Run("--console headless --drive-a A --until 250.5 --trace t.txt --screen s.txt "
          "--snap 250.5 --snap 99999");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const std::string trace = Slurp(dir / "t.txt");
  EXPECT_EQ(LastLine(trace), "250500 Stopped");
  EXPECT_EQ(trace.find("WriteBytes"), std::string::npos);
  EXPECT_EQ(Slurp(dir / "A/INV.SPD"), " 9        ");
  EXPECT_EQ(Slurp(dir / "s.txt").substr(0, 8), "@ 250.5\n");
  EXPECT_EQ(outcome.err, "gulborin: snap at 99999 ms not reached: the run ended at 250.5 ms\n");
}

TEST_F(GulborinCommand, AHeadlessRunThatEndsTheProgramExitsWithItsStatus) {
  fs::create_directory(dir / "A");
  // The title screen ends the program at any key but the space bar, once it is all shown.
  Put("in.txt", "# end at the title\n20000 type q\n");
  const Outcome outcome = Run("--console headless --drive-a A --input in.txt --trace -");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_NE(outcome.out.find(" ReadKey -> \"q\""), std::string::npos);
  EXPECT_NE(LastLine(outcome.out).find(" EndProgram"), std::string::npos) << LastLine(outcome.out);
  EXPECT_TRUE(fs::exists(dir / "A/INV.SCO"));
  EXPECT_TRUE(fs::exists(dir / "A/INV.SPD"));
}

TEST_F(GulborinCommand, DriveAIsCreatedOnlyWhenTheUserNamedNone) {
  const Outcome named = Run("--console headless --drive-a missing/A --until 10");
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_FALSE(fs::exists(dir / "missing"));  // a named directory that is not there: no disk

  const Outcome xdg =
      Run("--console headless --until 10", "XDG_DATA_HOME='" + (dir / "data").string() + "'");
  EXPECT_EQ(xdg.status, 0) << xdg.err;
  EXPECT_TRUE(fs::is_directory(dir / "data/gulborin/A"));
  EXPECT_TRUE(fs::exists(dir / "data/gulborin/A/INV.SCO"));  // the load created the files there
  EXPECT_EQ(fs::status(dir / "data/gulborin").permissions() & fs::perms::all, fs::perms::owner_all);

  const Outcome home = Run("--console headless --until 10",
                           "-u XDG_DATA_HOME HOME='" + (dir / "home").string() + "'");
  EXPECT_EQ(home.status, 0) << home.err;
  EXPECT_TRUE(fs::is_directory(dir / "home/.local/share/gulborin/A"));
}

// A drive A: named on the command line or in the settings that is not a directory saves
// nothing: the player is told so once, at the start.
TEST_F(GulborinCommand, ADriveANamedThatIsNoDirectoryIsToldOnce) {
  fs::create_directory(dir / "here");
  Put("plain", "not a directory\n");
  Put("elsewhere.conf", "drive-a = gone\n");
  const struct {
    const char* args;
    const char* err;
  } cases[] = {
      {"--drive-a missing/A",
       "gulborin: drive-a missing/A is not a directory; nothing is saved\n"},
      {"--drive-a plain", "gulborin: drive-a plain is not a directory; nothing is saved\n"},
      {"--settings elsewhere.conf",
       "gulborin: drive-a gone is not a directory; nothing is saved\n"},
      {"--drive-a here", ""},
  };
  for (const auto& c : cases) {
    const Outcome outcome = Run("--console headless --until 10 " + std::string(c.args));
    EXPECT_EQ(outcome.status, 0) << c.args;
    EXPECT_EQ(outcome.err, c.err) << c.args;
  }
}

// Opening an output empties it: one that is the very file an input is read from is refused
// before anything is written, however it is spelled.
TEST_F(GulborinCommand, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
  const std::string script = "# kept\n20000 type q\n";
  Put("in.txt", script);
  fs::create_directory(dir / "sub");
  fs::create_symlink("../in.txt", dir / "sub/link.txt");
  fs::create_hard_link(dir / "in.txt", dir / "hard.txt");
  struct Case {
    std::string args;
    std::string redirect;
    const char* names;
  };
  const Case cases[] = {
      {"--console headless --input in.txt --trace in.txt", "",
       "--trace in.txt is the file --input"},
      {"--console headless --input in.txt --screen ./in.txt", "", "--screen ./in.txt"},
      {"--console headless --input in.txt --record sub/link.txt", "", "--record sub/link.txt"},
      {"--console headless --replay in.txt --record hard.txt", "", "--record hard.txt"},
      // '-' is standard output, here appended to the input.
      {"--console headless --input in.txt --trace -", "</dev/null >>in.txt", "--trace -"},
      // The replay of a real-time console is refused before its console is even tried.
      {"--console terminal --replay in.txt --record in.txt", "", "--record in.txt"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = c.redirect.empty() ? Run("--drive-a A " + c.args)
                                               : Run("--drive-a A " + c.args, "", c.redirect);
    EXPECT_EQ(outcome.status, 2) << c.args;
    EXPECT_EQ(outcome.err.rfind("gulborin: " + std::string(c.names), 0), 0u)
        << c.args << ": " << outcome.err;
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    EXPECT_EQ(Slurp(dir / "in.txt"), script) << c.args;
  }
  // Nor may an output be what the program reads besides (its settings, the saved files of the
  // drive it plays on), nor two outputs one file, whether it is there yet or not.
  Put("my.conf", "scale = 2\n");
  fs::create_directory(dir / "A");
  Put("A/INV.SCO", "  4030    ");
  Put("old.txt", "kept\n");
  const Case more[] = {
      {"--console headless --settings my.conf --input in.txt --trace my.conf", "",
       "--trace my.conf is the file gulborin reads"},
      {"--console headless --input in.txt --record A/INV.SCO", "",
       "--record A/INV.SCO is the file the game reads"},
      {"--console headless --input in.txt --trace new.txt --record ./new.txt", "",
       "--trace new.txt and --record ./new.txt name one file"},
      {"--console headless --input in.txt --screen s.txt --record sub/../s.txt", "",
       "--screen s.txt and --record sub/../s.txt name one file"},
      {"--console headless --input in.txt --trace old.txt --screen sub/../old.txt", "",
       "--trace old.txt and --screen sub/../old.txt name one file"},
  };
  for (const Case& c : more) {
    const Outcome outcome = Run("--drive-a A " + c.args);
    EXPECT_EQ(outcome.status, 2) << c.args;
    EXPECT_EQ(outcome.err.rfind("gulborin: " + std::string(c.names), 0), 0u)
        << c.args << ": " << outcome.err;
    EXPECT_FALSE(fs::exists(dir / "new.txt") || fs::exists(dir / "s.txt")) << c.args;
  }
  EXPECT_EQ(Slurp(dir / "my.conf"), "scale = 2\n");
  EXPECT_EQ(Slurp(dir / "old.txt"), "kept\n");
  EXPECT_EQ(Slurp(dir / "A/INV.SCO"), "  4030    ");
  // An output that is not there yet, or another file, is no input.
  const Outcome fresh =
      Run("--drive-a A --console headless --input in.txt --trace t.txt --record r.txt");
  EXPECT_EQ(fresh.status, 0) << fresh.err;
  EXPECT_NE(Slurp(dir / "t.txt").find("ReadKey -> \"q\""), std::string::npos);
}

// The settings file's drive-a is the player's own drive: a replay neither plays on it nor
// writes to it, whether the recording kept its drive or not; the command line's --drive-a
// is the one way to hand a replay a drive.
TEST_F(GulborinCommand, ASettingsDriveIsNeverAReplaysDrive) {
  // A slower game than the player's own: the speed key changes what is saved at the end.
  fs::create_directory(dir / "R");
  Put("R/INV.SPD", "  5       ");
  Put("keys.txt", "0 type space\n3000 type -\n6000 type return\n");
  const Outcome recorded =
      Run("--no-settings --console headless --drive-a R --input keys.txt --record rec.txt "
          "--trace t1.txt");
  ASSERT_EQ(recorded.status, 0) << recorded.err;
  fs::create_directory(dir / "P");
  Put("P/INV.SPD", "  3       ");
  Put("my.conf", "drive-a = P\n");
  const Outcome replayed =
      Run("--settings my.conf --console headless --input rec.txt --trace t2.txt");
  EXPECT_EQ(replayed.status, 0) << replayed.err;
  EXPECT_EQ(Slurp(dir / "t2.txt"), Slurp(dir / "t1.txt")) << "the recording's own drive";
  EXPECT_EQ(Slurp(dir / "P/INV.SPD"), "  3       ") << "the player's drive is not written";
  // Named on the command line, the drive is the replay's, as asked.
  const Outcome named =
      Run("--settings my.conf --console headless --drive-a P --input rec.txt --trace t3.txt");
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_NE(Slurp(dir / "t3.txt"), Slurp(dir / "t1.txt"));
  EXPECT_EQ(Slurp(dir / "P/INV.SPD"), " 4        ");
}

// A replay's drive is a directory of the program's own: a signal that ends the run (a pipe
// closed under --trace, Ctrl-C, SIGUSR1) removes it too. The run is held in its trace, a FIFO
// the test stops reading, so that the signal comes while the game is under way.
TEST_F(GulborinCommand, ASignalThatEndsAReplayTakesItsDriveAlong) {
  fs::create_directory(dir / "R");
  Put("keys.txt", "0 type space\n3000 type -\n");
  ASSERT_EQ(
      Run("--no-settings --console headless --drive-a R --input keys.txt --record rec.txt").status,
      0);
  for (const int signal : {SIGPIPE, SIGINT, SIGTERM, SIGUSR1}) {
    const fs::path tmp = dir / ("tmp" + std::to_string(signal));
    const fs::path fifo = dir / "trace.fifo";
    fs::create_directory(tmp);
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("TMPDIR", tmp.c_str(), 1);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execl(GULBORIN_BINARY, GULBORIN_BINARY, "--no-settings", "--console", "headless", "--input",
              "rec.txt", "--trace", fifo.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    const int reader = ::open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    char some[64];
    EXPECT_GT(::read(reader, some, sizeof some), 0) << "the game began";
    EXPECT_FALSE(fs::is_empty(tmp)) << "the replay plays on a drive of its own";
    if (signal == SIGPIPE) {
      ::close(reader);  // its next line of trace finds nobody reading
    } else {
      ::kill(pid, signal);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    if (signal != SIGPIPE) ::close(reader);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << signal << ": " << status;
    EXPECT_TRUE(fs::is_empty(tmp)) << signal << ": the replay's drive is left behind";
  }
}

// Every name from outside (an option's value, a path, DISPLAY, a recording's words) is shown
// escaped in a message: a name may hold a terminal's controls (here one that sets the
// window's title, and a byte that is not UTF-8), which must not reach the terminal.
TEST_F(GulborinCommand, NamesFromOutsideAreShownEscapedInMessages) {
  const std::string name = "\x1b]0;owned\x07\xff";
  const std::string shown = "\\x1B]0;owned\\x07\\xFF";
  Put("rec.txt", "# gulborin 1 recording\n# drive-a disk " + name + "\n0 type q\n");
  Put("good.txt", "# gulborin 1 recording\n# drive-a disk writable\n0 type q\n");
  const struct {
    const char* what;
    std::string args;
    std::string env;
    std::string says;
    int status = 2;  // refused; 0: a warning, and the game plays
  } cases[] = {
      {"an option's value", "--scale '" + name + "'", "", "bad value '" + shown + "' for --scale"},
      {"an unknown option", "'--x" + name + "'", "", "unknown option '--x" + shown + "'"},
      {"a trace", "--console headless --trace 'no/" + name + "'", "",
       "cannot write no/" + shown + ": "},
      {"a recording", "--console headless --record 'no/" + name + "'", "",
       "cannot write no/" + shown + ": "},
      {"a screen", "--console headless --screen 'no/" + name + "'", "",
       "cannot write no/" + shown + ": "},
      {"an input", "--console headless --input 'no/" + name + "'", "",
       "cannot read no/" + shown + ": "},
      // A settings file that is not there is a warning; the game plays on.
      {"the settings file", "--settings 'no/" + name + "' --console headless --until 10", "",
       "no/" + shown + ": ", 0},
      {"a recording's drive line", "--console headless --replay rec.txt", "",
       "unknown disk '" + shown + "'"},
      {"DISPLAY", "--console window", "DISPLAY='" + name + "'",
       "cannot open the display '" + shown + "'"},
      {"XDG_DATA_HOME", "--console headless --until 10", "XDG_DATA_HOME='/proc/" + name + "'",
       "cannot create /proc/" + shown + ": ", 0},
      {"TMPDIR, for a replay's drive", "--console headless --replay good.txt",
       "TMPDIR='/no/" + name + "'", "/no/" + shown + "/gulborin-A-"},
      // A drive A: that is not there is a warning; the game plays on without one.
      {"a drive A:", "--console headless --until 10 --drive-a 'no/" + name + "'", "",
       "drive-a no/" + shown + " is not a directory", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const bool own_settings = c.args.starts_with("--settings");
    const Outcome outcome = Run((own_settings ? "" : "--no-settings ") + c.args, c.env);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
    const auto raw = std::find_if(outcome.err.begin(), outcome.err.end(), [](char ch) {
      const auto byte = static_cast<unsigned char>(ch);
      return byte != '\n' && (byte < 0x20 || byte >= 0x7F);
    });
    EXPECT_EQ(raw, outcome.err.end()) << "a raw byte in: " << outcome.err;
  }
}

TEST_F(GulborinCommand, AnInputMustBeAFileOrAPipeOfSensibleSize) {
  fs::create_directory(dir / "sub");
  {
    // Sparse: a size just past the limit costs no disk.
    std::ofstream(dir / "huge.txt") << "0 type q\n";
    fs::resize_file(dir / "huge.txt", (64u << 20) + 1);
  }
  const std::pair<const char*, const char*> refused[] = {
      {"/dev/zero", "cannot read /dev/zero: not a regular file or a pipe"},
      {"sub", "cannot read sub: a directory"},
      {"huge.txt", "cannot read huge.txt: larger than 64 MiB"},
  };
  for (const auto& [input, names] : refused) {
    for (const char* option : {"--input", "--replay"}) {
      const Outcome outcome =
          Run("--console headless --drive-a A " + std::string(option) + " " + input);
      EXPECT_EQ(outcome.status, 2) << input;
      EXPECT_EQ(outcome.err.rfind("gulborin: " + std::string(names), 0), 0u) << outcome.err;
      EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
    }
  }
  // A pipe given on purpose is read to its end: standard input, and a FIFO.
  const Outcome piped = Run("--console headless --drive-a A --input /dev/stdin --trace t.txt", "",
                            ">out.txt", "printf '20000 type q\\n' |");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_NE(Slurp(dir / "t.txt").find("ReadKey -> \"q\""), std::string::npos);
  ASSERT_EQ(::mkfifo((dir / "keys.fifo").c_str(), 0600), 0);
  const Outcome fifo = Run("--console headless --drive-a A --input keys.fifo --trace f.txt", "",
                           "</dev/null >out.txt", "(printf '20000 type q\\n' >keys.fifo &);");
  EXPECT_EQ(fifo.status, 0) << fifo.err;
  EXPECT_NE(Slurp(dir / "f.txt").find("ReadKey -> \"q\""), std::string::npos);
}

// With standard output closed, the next file opened would take its number and get the
// trace meant for standard output.
TEST_F(GulborinCommand, AClosedStandardOutputIsNoFileOfOurs) {
  const Outcome outcome = Run("--console headless --drive-a A --until 100 --trace - --record r.txt",
                              "", "</dev/null >&-");
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  const std::string recording = Slurp(dir / "r.txt");
  EXPECT_EQ(recording.rfind("# gulborin ", 0), 0u) << recording;
  EXPECT_EQ(recording.find("Stopped"), std::string::npos) << recording.substr(0, 400);
  EXPECT_EQ(recording.find("ReadKey"), std::string::npos);
}

}  // namespace
}  // namespace gulborin
