// SPDX-License-Identifier: GPL-2.0-or-later
// The settings file: its lines and their warnings, the file as read, the command line over
// it, and the binary honouring it.
#include "entry/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "entry/options.h"
#include "temp_dir.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The options a settings file can change, those that differ from a fresh Options.
std::string Described(const Options& o) {
  // The order of the items is fixed here, not by the file: scale, mute, volume, fullscreen,
  // drive-a in the file come out as drive-a, scale, fullscreen, volume, mute. A fresh Options
  // gives "", which is how a case says that nothing was set.
  std::string out;
  auto add = [&out](const std::string& item) { out += (out.empty() ? "" : " ") + item; };
  if (!o.console.empty()) add("console=" + o.console);
  if (o.drive_a) add("drive-a=" + o.drive_a->string());
  if (o.scale != 0) add("scale=" + std::to_string(o.scale));
  // ApplySettings alone leaves this unset, so the line tables below expect plain "scale=3". The
  // mark appears once ParseCommandLineAndSettings has taken the scale from the file, and is gone
  // when --scale gives one.
  if (o.scale_from_settings) add("(from the file)");
  if (o.aspect_4_3) add("aspect=4:3");
  // Tests whether a value was given, not the value itself, so an explicit false shows as
  // "fullscreen=false" and an untouched option as nothing.
  if (o.fullscreen) add(std::string("fullscreen=") + (*o.fullscreen ? "true" : "false"));
  if (o.volume) add("volume=" + std::to_string(*o.volume));
  // A plain bool cannot tell "mute = no" from no line at all; mute_given can.
  if (o.mute_given) add(o.mute ? "mute=true" : "mute=false");
  if (o.trace) add("trace=" + *o.trace);
  if (o.help) add("help");
  if (!o.host_specific.empty()) add("host-specific");
  return out;
}

// Each line gets its own newline, so no warnings give "" and a single comparison checks the
// number, order and text of them all.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

TEST(SettingsLines, EachLineIsTakenOrSkippedWithAWarningNamingFileAndLine) {
  struct Case {
    std::string text;
    std::string set;      // Described() afterwards
    std::string warning;  // every warning, one a line
  };
  const std::vector<Case> cases = {
      {"scale = 3\n", "scale=3", ""},
      {"scale=3", "scale=3", ""},                         // no spaces, no last newline
      {"\xEF\xBB\xBFscale = 3\n", "scale=3", ""},         // an editor's byte-order mark
      {"scale = 3\n\xEF\xBB\xBFvolume = 7\n", "scale=3",  // only at the start of the file
       "f.conf:2: unknown setting '\xEF\xBB\xBFvolume' (the manual lists them)\n"},
      {" \tvolume\t=\t70  \r\n", "volume=70", ""},
      {"console = headless\naspect = 4:3\n", "console=headless aspect=4:3", ""},
      {"drive-a = /my games/A \n", "drive-a=/my games/A", ""},
      {"mute = yes\n", "mute=true", ""},
      {"mute = true\nmute = no\n", "mute=false", ""},  // the later line wins
      {"fullscreen = false\n", "fullscreen=false", ""},
      {"fullscreen = true\n", "fullscreen=true", ""},
      {"# scale = 3\n\n   \n\t# x\n", "", ""},
      {"scale = 2\n\nscale = 0\n", "scale=2",
       "f.conf:3: bad value '0' for scale (a whole number 1..16)\n"},
      {"scale = 3 # large\n", "",
       "f.conf:1: bad value '3 # large' for scale (a whole number 1..16)\n"},
      {"aspect = 5:4\n", "", "f.conf:1: bad value '5:4' for aspect (16:10 or 4:3)\n"},
      {"volume = -1\n", "", "f.conf:1: bad value '-1' for volume (a whole number 0..100)\n"},
      {"console = vga\n", "",
       "f.conf:1: bad value 'vga' for console (headless, window or terminal)\n"},
      {"mute = 1\n", "", "f.conf:1: bad value '1' for mute (true, false, yes or no)\n"},
      {"mute =\n", "", "f.conf:1: bad value '' for mute (true, false, yes or no)\n"},
      {"drive-a =\n", "", "f.conf:1: drive-a needs a directory\n"},
      {"frob = 1\n", "", "f.conf:1: unknown setting 'frob' (the manual lists them)\n"},
      {"--scale = 3\n", "", "f.conf:1: unknown setting '--scale' (the manual lists them)\n"},
      {"trace = t.txt\n", "", "f.conf:1: 'trace' is for the command line only\n"},
      {"help = true\n", "", "f.conf:1: 'help' is for the command line only\n"},
      {"settings = other.conf\n", "", "f.conf:1: 'settings' is for the command line only\n"},
      {"scale\n", "", "f.conf:1: expected 'name = value'\n"},
      {"= 3\n", "", "f.conf:1: expected 'name = value'\n"},
      // The sections to come: a file of a later version warns once, here, and goes on.
      {"scale = 2\n[joystick]\nscale = 3\nleft = a\n", "scale=2",
       "f.conf:2: unknown section [joystick]; its lines are skipped\n"},
      {"[keys\nscale = 3\n", "scale=3", "f.conf:1: expected '[section]'\n"},
      // A terminal must not take the file's bytes for its controls.
      {"\x1B]0;owned\x07 = 1\n", "",
       "f.conf:1: unknown setting '\\x1B]0;owned\\x07' (the manual lists them)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Options options;
    // "f.conf" is only the name used in the warnings; the text is handed over directly and no such
    // file exists. The options are changed in place, so each case starts from fresh ones.
    const std::vector<std::string> warnings = ApplySettings(c.text, "f.conf", options);
    EXPECT_EQ(Described(options), c.set);
    EXPECT_EQ(Joined(warnings), c.warning);
  }
}

// The bindings the file gave, "left=a,d fire=w", in the order of the actions.
std::string Bindings(const Options& o) {
  // Walks the table of actions and not the lines of the file, so "right" before "left" in the file
  // still comes out as left, then right. The keys of one action keep the order they were given in.
  std::string out;
  for (const ActionSpec& row : BoundActions()) {
    const auto& keys = o.keys.Given(row);
    // An action the file gave no keys has nothing to dereference below, and leaving it out lets ""
    // mean that no line bound anything.
    if (!keys) continue;
    out += (out.empty() ? "" : " ") + std::string(row.name) + "=";
    // The name is looked up from the stored key, so the result has the table's spelling whatever
    // the file used: "F5 ,p" comes back as "f5,p".
    for (size_t i = 0; i < keys->size(); ++i) out += (i ? "," : "") + KeyNameOf((*keys)[i]).name;
  }
  return out;
}

TEST(SettingsLines, TheKeysSectionBindsKeysAndWarnsOfEachLineItCannotTake) {
  struct Case {
    std::string text;
    std::string bound;    // Bindings() afterwards
    std::string warning;  // every warning, one a line
  };
  // A binding line is taken whole or not at all: "right = d, hyper" leaves right without d, and
  // "fire = w, a" leaves fire without w when a belongs to left. A later line for the same action
  // replaces its keys, so after "left = a" and "left = d" the a is free for right. The list of
  // actions is spelled out in two expected warnings, and both change when an action is added.
  const std::vector<Case> cases = {
      {"[keys]\nleft = a\nright=d\nfire = w, KP-0\n", "left=a right=d fire=w,kp-0", ""},
      {"[keys]\n  Pause =  F5 ,p \n", "pause=f5,p", ""},                  // names in any case
      {"[keys]\npause = ctrl-a\npause = f6\n", "pause=f6", ""},           // the later line wins
      {"[keys]\nleft = a\nleft = d\nright = a\n", "left=d right=a", ""},  // a freed again
      {"[keys]\nleft = a, a\n", "left=a", ""},
      {"scale = 2\n[keys]\nvolume-up = page-up\n", "volume-up=page-up", ""},
      // Every fault names the file and line and leaves the rest as it was.
      {"[keys]\nleft = a\njump = j\n", "left=a",
       "f.conf:3: unknown action 'jump' (left, right, fire, pause, mute, volume-down, "
       "volume-up, fullscreen, screenshot, fill)\n"},
      {"[keys]\nleft = a\nright = d, hyper\n", "left=a",
       "f.conf:3: unknown key 'hyper' (the manual lists the key names)\n"},
      {"[keys]\nfire = left\n", "",
       "f.conf:2: 'left' is one of the game's own keys; it cannot be bound\n"},
      {"[keys]\npause = Space\nmute = z\nfire = kp-enter\n", "",
       "f.conf:2: 'space' is one of the game's own keys; it cannot be bound\n"
       "f.conf:3: 'z' is one of the game's own keys; it cannot be bound\n"
       "f.conf:4: 'kp-enter' is one of the game's own keys; it cannot be bound\n"},
      {"[keys]\nleft = a\n\nfire = w, a\n", "left=a", "f.conf:4: 'a' is bound to left already\n"},
      {"[keys]\nleft =\nright = d,\nfire\n", "",
       "f.conf:2: expected 'action = key[, key...]'\n"
       "f.conf:3: expected 'action = key[, key...]'\n"
       "f.conf:4: expected 'action = key[, key...]'\n"},
      // Options do not belong to the section, and bindings not outside it.
      {"[keys]\nscale = 3\n", "",
       "f.conf:2: unknown action 'scale' (left, right, fire, pause, mute, volume-down, "
       "volume-up, fullscreen, screenshot, fill)\n"},
      {"left = a\n", "", "f.conf:1: unknown setting 'left' (the manual lists them)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Options options;
    const std::vector<std::string> warnings = ApplySettings(c.text, "f.conf", options);
    EXPECT_EQ(Bindings(options), c.bound);
    EXPECT_EQ(Joined(warnings), c.warning);
  }
}

TEST(SettingsLines, AWrongFileSaysSoAFewTimesAndStillTakesItsGoodLines) {
  std::string text;
  // Must make more bad lines than kMaxSettingsWarnings, or the closing warning would never come.
  for (int i = 0; i < 30; ++i) text += "this is not a settings file\n";
  text += "volume = 10\n";
  Options options;
  const std::vector<std::string> warnings = ApplySettings(text, "f.conf", options);
  // Fatal on failure, because the checks below index into the vector. The one extra entry is the
  // closing warning, which carries the number of the first line left untold.
  ASSERT_EQ(warnings.size(), kMaxSettingsWarnings + 1);
  EXPECT_EQ(warnings[kMaxSettingsWarnings - 1],
            "f.conf:" + std::to_string(kMaxSettingsWarnings) + ": expected 'name = value'");
  EXPECT_EQ(warnings.back(), "f.conf:" + std::to_string(kMaxSettingsWarnings + 1) +
                                 ": more lines that cannot be taken; skipped untold");
  // The good line stands after all 30 bad ones, so the limit cuts short the warnings and not the
  // reading.
  EXPECT_EQ(Described(options), "volume=10");
}

class SettingsFiles : public ::testing::Test {
 protected:
  // The name may hold directories, which are made first. The stream is a temporary, closed at the
  // end of its statement, so the text is in the file before Put returns; binary mode keeps the
  // size exact for the limit tests.
  void Put(const fs::path& name, const std::string& text) {
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  // A file that cannot be opened reads as "", which Run relies on when a run wrote no trace.
  static std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Must stay above dir: members are initialised in the order of declaration, and dir takes its
  // path from this one.
  TempDir temp_{"settings"};
  const fs::path dir = temp_.path();
};

TEST_F(SettingsFiles, AFileThatCannotBeReadIsOneWarningAndSetsNothing) {
  Put("big.conf", "volume = 10\n" + std::string(kMaxSettingsBytes, '#'));
  // "volume = 10\n" is 12 bytes, so this file is exactly kMaxSettingsBytes long and is still read,
  // while big.conf is 12 bytes over. The run of # is one comment line and brings no warning of its
  // own.
  Put("fits.conf", "volume = 10\n" + std::string(kMaxSettingsBytes - 12, '#'));
  fs::create_directory(dir / "dir.conf");
  ASSERT_EQ(::mkfifo((dir / "fifo.conf").c_str(), 0600), 0);  // nobody writes: must not hang
  Put("locked.conf", "volume = 10\n");
  fs::permissions(dir / "locked.conf", fs::perms::none);
  struct Case {
    const char* name;
    // Passed on as whether the user asked for this file. It decides only the missing file here:
    // silent when false, a warning when true; the other faults are told even when it is false.
    bool named;
    std::string warning;  // after the path and ": "; empty for none
    std::string set;
  };
  std::vector<Case> cases = {
      {"missing.conf", false, "", ""},  // the default file need not be there
      {"missing.conf", true, "No such file or directory", ""},
      {"big.conf", true, "larger than 64 KiB; not read", ""},
      {"fits.conf", true, "", "volume=10"},
      {"dir.conf", false, "not a regular file", ""},
      {"fifo.conf", false, "not a regular file", ""},
  };
  // Root can read the file in spite of its permissions, so the case holds only for other users.
  if (::geteuid() != 0) cases.push_back({"locked.conf", false, "Permission denied", ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Options options;
    const std::vector<std::string> warnings = ApplySettingsFile(dir / c.name, c.named, options);
    EXPECT_EQ(Joined(warnings),
              c.warning.empty() ? "" : (dir / c.name).string() + ": " + c.warning + "\n");
    EXPECT_EQ(Described(options), c.set);
  }
}

// The settings file, then the command line over it.
class SettingsOverCommandLine : public SettingsFiles {
 protected:
  void SetUp() override {
    SettingsFiles::SetUp();
    // Copied into a string at once, since the pointer from getenv may not outlive the setenv that
    // follows. The variable belongs to the whole process, so TearDown must put it back for later
    // tests.
    if (const char* was = std::getenv("XDG_CONFIG_HOME")) config_home_ = was;
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    Put("config/gulborin/gulborin.conf",
        "scale = 3\nmute = true\nvolume = 20\nfullscreen = yes\ndrive-a = /file/A\nwhat\n");
    // Lies outside the config directory, so it is read only when named. A result of volume=90
    // alone shows that it replaces the default file instead of adding to it.
    Put("other.conf", "volume = 90\n");
  }
  void TearDown() override {
    ::setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
    SettingsFiles::TearDown();
  }

 private:
  std::string config_home_;
};

TEST_F(SettingsOverCommandLine, TheCommandLineWinsAndNamesTheFileToRead) {
  struct Case {
    std::vector<std::string> args;
    std::string set;
    bool warned;  // the default file's bad last line
  };
  const std::string other = (dir / "other.conf").string();
  const std::vector<Case> cases = {
      {{}, "drive-a=/file/A scale=3 (from the file) fullscreen=true volume=20 mute=true", true},
      {{"--scale", "5", "--no-mute", "--drive-a=/line/A", "--no-fullscreen"},
       "drive-a=/line/A scale=5 fullscreen=false volume=20 mute=false host-specific",
       true},
      {{"--volume", "0", "--mute"},
       "drive-a=/file/A scale=3 (from the file) fullscreen=true volume=0 mute=true host-specific",
       true},
      {{"--no-settings"}, "", false},
      {{"--settings", other}, "volume=90", false},
      {{"--settings=" + other, "--volume", "5"}, "volume=5 host-specific", false},
      {{"--help"}, "help", false},  // nothing read for --help
  };
  for (const Case& c : cases) {
    // The program's name takes index 0. The pointers lead into the strings of the case, which
    // outlive the call; there is no closing null, so the count passed is the only end.
    std::vector<const char*> argv = {"gulborin"};
    for (const std::string& arg : c.args) argv.push_back(arg.c_str());
    SCOPED_TRACE(Joined(c.args));
    std::ostringstream warnings;
    const Options options =
        ParseCommandLineAndSettings(static_cast<int>(argv.size()), argv.data(), warnings);
    EXPECT_EQ(Described(options), c.set);
    EXPECT_EQ(warnings.str(),
              c.warned ? "gulborin: " + (dir / "config/gulborin/gulborin.conf").string() +
                             ":6: expected 'name = value'\n"
                       : "");
  }
}

TEST_F(SettingsOverCommandLine, ACommandLineFaultIsToldBeforeAnyFileIsRead) {
  struct Case {
    std::vector<const char*> argv;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"gulborin", "--scale", "0"}, "bad value '0' for --scale (a whole number 1..16)"},
      {{"gulborin", "--no-trace-all"},
       "unknown option '--no-trace-all' (gulborin --help lists them)"},
      {{"gulborin", "--no-mute=yes"}, "--no-mute takes no value"},
      {{"gulborin", "--settings", "x.conf", "--no-settings"},
       "--settings and --no-settings say opposite things; give one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    std::ostringstream warnings;
    try {
      ParseCommandLineAndSettings(static_cast<int>(c.argv.size()), c.argv.data(), warnings);
      // Reached only when nothing was thrown. It records the failure without leaving the loop, so
      // the remaining cases still run.
      ADD_FAILURE() << "no UsageError";
    } catch (const UsageError& error) {
      EXPECT_EQ(error.message, c.message);
    }
    // SetUp put a default file with a bad line in place, so reading it would have left a warning
    // here.
    EXPECT_EQ(warnings.str(), "");
  }
}

// The binary reads the file from where the XDG rules say, and a bad line never stops it.
class SettingsCommand : public SettingsFiles {
 protected:
  struct Outcome {
    // Stays -1 for a run that did not exit by itself, so it can match neither of the expected
    // codes, 0 and 2.
    int status = -1;
    std::string err;
    std::string trace;
  };
  // A run in `dir` with no display and no terminal; `env` goes before it.
  Outcome Run(const std::string& args, const std::string& env) {
    std::error_code ignored;
    // Without this, a run that writes no trace would be judged by the trace of the run before. The
    // error_code form keeps a failure from throwing.
    fs::remove(dir / "t.txt", ignored);
    // The cd makes names such as t.txt and empty relative to the test's directory, and the single
    // quotes keep spaces in paths whole. A run still going after 60 seconds is ended by timeout,
    // and killed 5 seconds later if it holds on.
    const std::string command =
        "cd '" + dir.string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + env +
        " timeout -k 5 60 '" GULBORIN_BINARY "' " + args + " </dev/null >/dev/null 2>err.txt";
    const int raw = std::system(command.c_str());
    Outcome outcome;
    // std::system returns a wait status, not the exit code, so it has to be unpacked.
    outcome.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    outcome.err = Slurp(dir / "err.txt");
    outcome.trace = Slurp(dir / "t.txt");
    return outcome;
  }
  // Whether the run read the high score put on the settings file's drive A:.
  static bool FoundScore(const Outcome& outcome) {
    // The score file is five spaces and five digits, the 10 bytes the trace line names.
    return outcome.trace.find("ReadBytes 10 -> \"     12340\"") != std::string::npos;
  }
};

TEST_F(SettingsCommand, TheFileChoosesTheConsoleAndDriveAndTheCommandLineWins) {
  Put("scores/INV.SCO", "     12340");
  fs::create_directory(dir / "empty");
  const std::string conf = "console = headless\ndrive-a = " + (dir / "scores").string() +
                           "\n# a window setting is kept for the window\nscale = 3\nmute = yes\n"
                           "volume = loud\n";
  Put("config/gulborin/gulborin.conf", conf);
  // The same text in both places, so the path in the warning is what tells which copy was read.
  Put("home/.config/gulborin/gulborin.conf", conf);
  const std::string xdg = "XDG_CONFIG_HOME='" + (dir / "config").string() + "'";
  const std::string warning = "gulborin: " + (dir / "config/gulborin/gulborin.conf").string() +
                              ":6: bad value 'loud' for volume (a whole number 0..100)\n";

  const Outcome from_file = Run("--until 100 --trace t.txt", xdg);
  EXPECT_EQ(from_file.status, 0) << from_file.err;
  EXPECT_EQ(from_file.err, warning);
  EXPECT_TRUE(FoundScore(from_file)) << from_file.trace.substr(0, 300);

  const Outcome overridden = Run("--until 100 --trace t.txt --drive-a empty", xdg);
  EXPECT_EQ(overridden.status, 0) << overridden.err;
  EXPECT_EQ(overridden.err, warning);
  EXPECT_FALSE(FoundScore(overridden));
  // Shows that the trace has content, so the score is absent because of the empty drive and not
  // because nothing was traced.
  EXPECT_NE(overridden.trace.find("SetScreen"), std::string::npos);

  // Without a display or a terminal the named terminal cannot start, whatever the file says.
  EXPECT_EQ(Run("--console terminal", xdg).status, 2);

  const Outcome unread = Run("--no-settings --console headless --until 100 --drive-a empty", xdg);
  EXPECT_EQ(unread.status, 0) << unread.err;
  EXPECT_EQ(unread.err, "");

  // A relative XDG_CONFIG_HOME is ignored: the home's .config is read.
  const Outcome home = Run("--until 100 --trace t.txt",
                           "XDG_CONFIG_HOME=config HOME='" + (dir / "home").string() + "'");
  EXPECT_EQ(home.status, 0) << home.err;
  // The run starts in dir, where a relative "config" does exist with the same text. Only the path
  // in this warning proves that the home's copy was taken.
  EXPECT_NE(home.err.find("home/.config/gulborin/gulborin.conf:6: bad value 'loud'"),
            std::string::npos)
      << home.err;
  EXPECT_TRUE(FoundScore(home));
}

}  // namespace
}  // namespace gulborin
