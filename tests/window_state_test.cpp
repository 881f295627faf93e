// SPDX-License-Identifier: GPL-2.0-or-later
// What the window remembers between runs: the file written whole and read back, a broken
// one ignored, a link in its place never followed, and which of the sources the window
// starts with.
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

class WindowStateFile : public ::testing::Test {
 protected:
  void Put(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> Names(const fs::path& in) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(in)) names.push_back(entry.path().filename());
    return names;
  }
  const testing::TempDir temp{"window-state"};
  const fs::path& dir = temp.path();
};

TEST_F(WindowStateFile, WhatIsWrittenReadsBackAndLeavesNoTemporaryFile) {
  const fs::path path = dir / "new/gulborin/window.state";
  for (const WindowState state :
       {WindowState{1, false}, WindowState{16, true}, WindowState{3, false}}) {
    std::string why;
    ASSERT_TRUE(WriteWindowState(path, state, why)) << why;
    EXPECT_EQ(ReadWindowState(path), state);
  }
  EXPECT_EQ(Names(path.parent_path()), std::vector<std::string>{"window.state"});
  // The directories it made are private.
  EXPECT_EQ(fs::status(dir / "new/gulborin").permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST_F(WindowStateFile, ABrokenFileIsIgnored) {
  struct Case {
    std::string text;
    std::optional<WindowState> read;
  };
  const std::vector<Case> cases = {
      {"scale = 4\nfullscreen = true\n", WindowState{4, true}},
      {"# kept by hand\r\n\r\nfullscreen=false\r\nscale=2", WindowState{2, false}},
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
    SCOPED_TRACE(c.text.substr(0, 60));
    Put(path, c.text);
    EXPECT_EQ(ReadWindowState(path), c.read);
  }
  EXPECT_EQ(ReadWindowState(dir / "missing.state"), std::nullopt);
  EXPECT_EQ(ReadWindowState(dir), std::nullopt);  // a directory in its place
  ASSERT_EQ(::mkfifo((dir / "fifo.state").c_str(), 0600), 0);
  EXPECT_EQ(ReadWindowState(dir / "fifo.state"), std::nullopt);  // and no hang
}

TEST_F(WindowStateFile, ALinkInItsPlaceIsNeitherReadNorWrittenThrough) {
  const fs::path target = dir / "elsewhere";
  const std::string kept = "scale = 5\nfullscreen = true\n";
  Put(target, kept);
  const fs::path path = dir / "window.state";
  fs::create_symlink(target, path);
  EXPECT_EQ(ReadWindowState(path), std::nullopt);
  std::string why;
  ASSERT_TRUE(WriteWindowState(path, {2, false}, why)) << why;
  EXPECT_EQ(Slurp(target), kept);
  EXPECT_FALSE(fs::is_symlink(path));
  EXPECT_EQ(ReadWindowState(path), (WindowState{2, false}));

  // A dangling link makes no file where it points either.
  fs::remove(path);
  fs::create_symlink(dir / "nowhere", path);
  ASSERT_TRUE(WriteWindowState(path, {7, true}, why)) << why;
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_EQ(ReadWindowState(path), (WindowState{7, true}));
}

TEST_F(WindowStateFile, AWriteThatCannotBeDoneSaysWhyAndKeepsTheOldState) {
  Put(dir / "file", "");
  struct Case {
    fs::path path;
    WindowState state;
    std::string why;
  };
  const std::vector<Case> cases = {
      {dir / "file/gulborin/window.state",
       {2, false},
       (dir / "file/gulborin").string() + ": Not a directory"},
      {dir / "window.state",
       {0, false},
       (dir / "window.state").string() + ": scale 0 is not 1..16"},
      {dir / "window.state",
       {17, true},
       (dir / "window.state").string() + ": scale 17 is not 1..16"},
  };
  Put(dir / "window.state", "scale = 3\nfullscreen = true\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string());
    std::string why;
    EXPECT_FALSE(WriteWindowState(c.path, c.state, why));
    EXPECT_EQ(why.substr(0, c.why.size()), c.why);
  }
  EXPECT_EQ(ReadWindowState(dir / "window.state"), (WindowState{3, true}));
}

TEST_F(WindowStateFile, RememberingWritesWhereTheStateHomeIs) {
  const char* was = std::getenv("XDG_STATE_HOME");
  const std::string saved = was ? was : "";
  ::setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  EXPECT_EQ(WindowStatePath(), dir / "state/gulborin/window.state");
  std::string why;
  EXPECT_TRUE(RememberWindowState({6, true}, why)) << why;
  EXPECT_EQ(ReadWindowState(dir / "state/gulborin/window.state"), (WindowState{6, true}));
  ::setenv("XDG_STATE_HOME", "relative", 1);  // ignored, as the XDG rules say
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') {
    EXPECT_EQ(WindowStatePath(), fs::path(home) / ".local/state/gulborin/window.state");
  }
  ::setenv("XDG_STATE_HOME", saved.c_str(), 1);
}

TEST(WindowStart, TheCommandLineOrSettingsThenTheRememberedStateThenTheDefault) {
  struct Case {
    int asked_scale;
    std::optional<bool> asked_fullscreen;
    std::optional<WindowState> remembered;
    WindowState start;
  };
  const Case cases[] = {
      {0, std::nullopt, std::nullopt, {0, false}},         // the window's own choice
      {0, std::nullopt, WindowState{4, true}, {4, true}},  // as it was left
      {2, std::nullopt, WindowState{4, true}, {2, true}},  // the scale asked for
      {0, false, WindowState{4, true}, {4, false}},        // --no-fullscreen
      {3, true, WindowState{4, false}, {3, true}},         //
      {5, std::nullopt, std::nullopt, {5, false}},         //
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StartingWindowState(c.asked_scale, c.asked_fullscreen, c.remembered), c.start)
        << c.asked_scale << " " << (c.asked_fullscreen ? int(*c.asked_fullscreen) : -1);
  }
}

}  // namespace
}  // namespace gulborin
