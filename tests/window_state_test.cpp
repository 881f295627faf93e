// SPDX-License-Identifier: GPL-2.0-or-later
// What the window remembers between runs: the file written whole and read back, an older
// one without the sound still read, a broken one ignored, a link in its place never
// followed, and which of the sources the window starts with.
#include "console/window/window_state.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;

// A state as left; the sound none as in a file from before it was kept.
WindowState Left(int scale, bool fullscreen, std::optional<int> volume = std::nullopt,
                 std::optional<bool> muted = std::nullopt) {
  return {scale, fullscreen, volume, muted};
}

// Googletest builds a new fixture object for each TEST_F, so every test here starts in an empty
// directory of its own and can reuse names such as window.state.
class WindowStateFile : public ::testing::Test {
 protected:
  // Binary mode lets the "\r\n" and NUL bytes in the cases reach the file unchanged. The stream is
  // a temporary, closed at the end of the statement, so the text is on disk before the next read.
  void Put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  // A file that cannot be opened gives an empty string, the same as an empty file.
  static std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The order of a directory iteration is unspecified, so compare the result directly only when
  // one name is expected; sort it for more.
  std::vector<std::string> Names(const fs::path& in) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(in)) names.push_back(entry.path().filename());
    return names;
  }
  const testing::TempDir temp{"window-state"};
  // Members are initialised in the order they are declared, so temp has to stay above this
  // reference into it.
  const fs::path& dir = temp.path();
};

TEST_F(WindowStateFile, WhatIsWrittenReadsBackAndLeavesNoTemporaryFile) {
  // Neither new nor gulborin exists yet, so the first write has to make both levels.
  const fs::path path = dir / "new/gulborin/window.state";
  // All four states go to the same path, so each write after the first replaces a file. The last
  // has a volume but no mute, following one with both: a muted line left over from the old file
  // would show up in the comparison.
  for (const WindowState state : {Left(1, false), Left(16, true, 100, true),
                                  Left(3, false, 0, false), Left(2, true, 45, std::nullopt)}) {
    std::string why;
    ASSERT_TRUE(WriteWindowState(path, state, why)) << why;
    EXPECT_EQ(ReadWindowState(path), state);
  }
  // The listing comes after four writes, so a temporary file left beside the state by one of them
  // would be a second name here.
  EXPECT_EQ(Names(path.parent_path()), std::vector<std::string>{"window.state"});
  // The directories it made are private.
  EXPECT_EQ(fs::status(dir / "new/gulborin").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(WindowStateFile, ABrokenFileIsIgnored) {
  struct Case {
    std::string text;
    std::optional<WindowState> read;
  };
  // Scale and fullscreen are both required, in either order; volume and muted may be absent. One
  // bad or unknown line voids the whole file rather than just itself. The case with 5000 '#' is
  // refused for its length, 5028 bytes: its first two lines are valid and a '#' line is accepted
  // in the second case. The last case gives its length, 3, because a plain literal would end at
  // the leading NUL.
  const std::vector<Case> cases = {
      {"scale = 4\nfullscreen = true\n", Left(4, true)},  // as older programs wrote it
      {"# kept by hand\r\n\r\nfullscreen=false\r\nscale=2", Left(2, false)},
      {"scale = 4\nfullscreen = true\nvolume = 0\nmuted = true\n", Left(4, true, 0, true)},
      {"muted=false\nvolume=100\nscale=1\nfullscreen=false", Left(1, false, 100, false)},
      {"volume = 30\nfullscreen = true\n", std::nullopt},  // the sound alone is no state
      {"scale = 4\nfullscreen = true\nvolume = 101\n", std::nullopt},
      {"scale = 4\nfullscreen = true\nvolume = -1\n", std::nullopt},
      {"scale = 4\nfullscreen = true\nvolume = 5%\n", std::nullopt},
      {"scale = 4\nfullscreen = true\nmuted = yes\n", std::nullopt},
      {"", std::nullopt},
      {"scale = 4\n", std::nullopt},  // half a state is none
      {"fullscreen = true\n", std::nullopt},
      {"scale = 0\nfullscreen = true\n", std::nullopt},
      {"scale = 17\nfullscreen = true\n", std::nullopt},
      {"scale = 4x\nfullscreen = true\n", std::nullopt},
      {"scale = 4\nfullscreen = yes\n", std::nullopt},
      {"scale = 4\nfullscreen = true\nwidth = 9\n", std::nullopt},
      {"scale 4\nfullscreen = true\n", std::nullopt},
      {std::string("scale = 4\nfullscreen = true\n") + std::string(5000, '#'), std::nullopt},
      {std::string("\0\xFF\x01", 3), std::nullopt},
  };
  const fs::path path = dir / "window.state";
  for (const Case& c : cases) {
    // Cut to 60 characters so that the long case does not flood a failure message.
    SCOPED_TRACE(c.text.substr(0, 60));
    Put(path, c.text);
    EXPECT_EQ(ReadWindowState(path), c.read);
  }
  EXPECT_EQ(ReadWindowState(dir / "missing.state"), std::nullopt);
  EXPECT_EQ(ReadWindowState(dir), std::nullopt);  // a directory in its place
  // Asserted, since without the fifo the next check would pass merely because the file is missing.
  // Nothing opens it for writing, so an ordinary blocking open for reading would wait forever.
  ASSERT_EQ(::mkfifo((dir / "fifo.state").c_str(), 0600), 0);
  EXPECT_EQ(ReadWindowState(dir / "fifo.state"), std::nullopt);  // and no hang
}

TEST_F(WindowStateFile, ALinkInItsPlaceIsNeitherReadNorWrittenThrough) {
  const fs::path target = dir / "elsewhere";
  const std::string kept = "scale = 5\nfullscreen = true\n";
  // The target holds a valid state, so a read that gives nothing can only mean that the link was
  // refused.
  Put(target, kept);
  const fs::path path = dir / "window.state";
  fs::create_symlink(target, path);
  EXPECT_EQ(ReadWindowState(path), std::nullopt);
  std::string why;
  // The write succeeds by putting a regular file where the link was; the checks below see the
  // target's text unchanged and the link gone.
  ASSERT_TRUE(WriteWindowState(path, Left(2, false), why)) << why;
  EXPECT_EQ(Slurp(target), kept);
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(ReadWindowState(path), Left(2, false));

  // A dangling link makes no file where it points either.
  fs::remove(path);
  fs::create_symlink(dir / "nowhere", path);
  ASSERT_TRUE(WriteWindowState(path, Left(7, true), why)) << why;
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_EQ(ReadWindowState(path), Left(7, true));
}

TEST_F(WindowStateFile, AWriteThatCannotBeDoneSaysWhyAndKeepsTheOldState) {
  // A regular file standing where the first case's path needs a directory: gulborin cannot be made
  // below it, and the message names that directory, not the state file.
  Put(dir / "file", "");
  struct Case {
    fs::path path;
    WindowState state;
    std::string why;
  };
  const std::vector<Case> cases = {
      {dir / "file/gulborin/window.state", Left(2, false),
       (dir / "file/gulborin").string() + ": Not a directory"},
      {dir / "window.state", Left(0, false),
       (dir / "window.state").string() + ": scale 0 is not 1..16"},
      {dir / "window.state", Left(17, true),
       (dir / "window.state").string() + ": scale 17 is not 1..16"},
      {dir / "window.state", Left(3, true, 101, false),
       (dir / "window.state").string() + ": volume 101 is not 0..100"},
  };
  // Three of the four cases aim at this file, so the final read shows that a refused state neither
  // replaced nor damaged it.
  Put(dir / "window.state", "scale = 3\nfullscreen = true\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::string why;
    EXPECT_FALSE(WriteWindowState(c.path, c.state, why));
    // Only the beginning is compared, so the message may go on after the expected text; one that
    // is too short still fails.
    EXPECT_EQ(why.substr(0, c.why.size()), c.why);
  }
  EXPECT_EQ(ReadWindowState(dir / "window.state"), Left(3, true));
}

TEST_F(WindowStateFile, RememberingWritesWhereTheStateHomeIs) {
  const char* was = std::getenv("XDG_STATE_HOME");
  // Copied before the first setenv, which may invalidate the pointer getenv returned.
  const std::string saved = was ? was : "";
  ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  EXPECT_EQ(WindowStatePath(), dir / "state/gulborin/window.state");
  std::string why;
  // EXPECT rather than ASSERT: a failed ASSERT would return at once and leave the changed variable
  // to later tests in this process.
  EXPECT_TRUE(RememberWindowState(Left(6, true, 20, true), why)) << why;
  EXPECT_EQ(ReadWindowState(dir / "state/gulborin/window.state"), Left(6, true, 20, true));
  ::setenv("XDG_STATE_HOME", "relative", 1);  // ignored, as the XDG rules say
  const char* home = std::getenv("HOME");
  // The fallback is checked only where HOME is an absolute path.
  if (home && home[0] == '/') {
    EXPECT_EQ(WindowStatePath(), fs::path(home) / ".local/state/gulborin/window.state");
  }
  ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
}

TEST(WindowStart, TheCommandLineOrSettingsThenTheRememberedStateThenTheDefault) {
  using enum ScaleFrom;
  struct Case {
    WindowAsked asked;
    std::optional<WindowState> remembered;
    WindowStart start;
  };
  const std::optional<bool> none;
  // An asked scale of 0 means none was asked for; the second field tells a settings file's scale
  // from the command line's. Each value is settled separately: asking for scale 2 over a
  // remembered 4 in fullscreen gives 2, still fullscreen. With volume 70 asked over a remembered
  // 20 and muted, the result is 70 and muted. An unsettled volume stays empty, while mute falls
  // back to false.
  const Case cases[] = {
      // The window's own choice, and the sound's.
      {{0, false, none, std::nullopt, none}, std::nullopt, {0, Window, false, std::nullopt, false}},
      // As it was left, an older file's sound the default.
      {{0, false, none, std::nullopt, none},
       Left(4, true),
       {4, Remembered, true, std::nullopt, false}},
      {{0, false, none, std::nullopt, none},
       Left(4, true, 20, true),
       {4, Remembered, true, 20, true}},
      // The scale asked for, and where.
      {{2, false, none, std::nullopt, none},
       Left(4, true),
       {2, CommandLine, true, std::nullopt, false}},
      {{2, true, none, std::nullopt, none},
       Left(4, true),
       {2, SettingsFile, true, std::nullopt, false}},
      {{5, false, none, std::nullopt, none},
       std::nullopt,
       {5, CommandLine, false, std::nullopt, false}},
      // --no-fullscreen, --fullscreen.
      {{0, false, false, std::nullopt, none},
       Left(4, true),
       {4, Remembered, false, std::nullopt, false}},
      {{3, false, true, std::nullopt, none},
       Left(4, false),
       {3, CommandLine, true, std::nullopt, false}},
      // The sound asked for wins over the remembered one, each on its own: --no-mute too.
      {{0, false, none, 70, none}, Left(4, false, 20, true), {4, Remembered, false, 70, true}},
      {{0, false, none, std::nullopt, false},
       Left(4, false, 20, true),
       {4, Remembered, false, 20, false}},
      {{0, false, none, std::nullopt, true}, std::nullopt, {0, Window, false, std::nullopt, true}},
  };
  for (const Case& c : cases) {
    const WindowStart start = StartingWindow(c.asked, c.remembered);
    // In the message -1 stands for a value not given, which keeps an absent mute apart from false,
    // printed as 0.
    EXPECT_EQ(start, c.start) << "asked scale " << c.asked.scale << " volume "
                              << c.asked.volume.value_or(-1) << " mute "
                              << (c.asked.mute ? int(*c.asked.mute) : -1) << "; got scale "
                              << start.scale << " volume " << start.volume.value_or(-1) << " mute "
                              << start.mute;
  }
}

}  // namespace
}  // namespace gulborin
