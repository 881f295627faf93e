// SPDX-License-Identifier: GPL-2.0-or-later
// The host's files: where drive A: and the screenshots live, the replay's private drive,
// PNGs that are written whole or not at all, and script errors that are safe to print.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "console/drive/drive_a_policy.h"
#include "console/support/xdg_dirs.h"
#include "console/input/input_script.h"
#include "console/formats/picture.h"
#include "console/window/window_geometry.h"
#include "temp_dir.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class HostFiles : public ::testing::Test {
 protected:
  static std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  TempDir temp_{"files"};
  const fs::path dir = temp_.path();
};

TEST(DataHome, RelativeValuesAreIgnored) {
  struct Case {
    const char* xdg;
    const char* home;
    const char* passwd;
    const char* want;
  };
  const Case cases[] = {
      {"/x", "/h", "/p", "/x"},
      {"x", "/h", "/p", "/h/.local/share"},
      {"", "/h", "/p", "/h/.local/share"},
      {nullptr, "h", "/p", "/p/.local/share"},  // a relative HOME: the passwd entry
      {nullptr, "", "/p", "/p/.local/share"},
      {nullptr, nullptr, "p", ""},
      {nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DataHomeFrom(c.xdg, c.home, c.passwd), fs::path(c.want))
        << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
  }
}

// The game reads one 10-byte field of each saved file; the copy holds that and no more,
// whatever the size of the file, and keeps its mode so a read-only file stays read-only.
TEST_F(HostFiles, AReplaysDriveCopiesOnlyTheSavedFields) {
  const fs::path a = dir / "A";
  fs::create_directory(a);
  {
    std::ofstream(a / "INV.SCO", std::ios::binary) << "   12340  and what follows";
    fs::resize_file(a / "INV.SCO", 200u << 20);  // sparse
  }
  std::ofstream(a / "INV.SPD", std::ios::binary) << " 7";
  fs::permissions(a / "INV.SPD", fs::perms::owner_read);
  std::string copied;
  {
    TemporaryDrive drive;
    std::string why;
    ASSERT_TRUE(drive.Make(a, why)) << why;
    copied = drive.Path();
    EXPECT_EQ(fs::file_size(drive.Path() / "INV.SCO"), kSavedFieldBytes);
    EXPECT_EQ(Slurp(drive.Path() / "INV.SCO"), "   12340  ");
    EXPECT_EQ(Slurp(drive.Path() / "INV.SPD"), " 7");
    EXPECT_EQ(fs::status(drive.Path() / "INV.SPD").permissions(), fs::perms::owner_read);
  }
  EXPECT_FALSE(fs::exists(copied));  // gone with the replay

  // Nothing to copy from a drive that holds no regular files.
  const fs::path b = dir / "B";
  fs::create_directories(b / "INV.SCO");
  TemporaryDrive drive;
  std::string why;
  ASSERT_TRUE(drive.Make(b, why)) << why;
  EXPECT_TRUE(fs::is_empty(drive.Path()));
}

Picture Noise() {
  Picture picture(static_cast<size_t>(kPlaneWidth) * kPlaneHeight);
  std::mt19937 random(7);
  for (uint8_t& dot : picture) dot = static_cast<uint8_t>(random() & 7);
  return picture;
}

TEST_F(HostFiles, APngReplacesALinkAtItsNameWithoutFollowingIt) {
  fs::create_symlink(dir / "elsewhere.png", dir / "shot.png");  // dangling
  ASSERT_TRUE(WritePng(dir / "shot.png", Noise()));
  EXPECT_FALSE(fs::exists(dir / "elsewhere.png"));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "shot.png")));
  EXPECT_EQ(Slurp(dir / "shot.png").substr(1, 3), "PNG");
}

// A write cut short (here by a file size limit, as a full disk cuts it) leaves nothing.
TEST_F(HostFiles, APngThatCannotBeWrittenWholeLeavesNoFile) {
  const Picture picture = Noise();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(WritePng(dir / "shot.png", picture) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_TRUE(fs::is_empty(dir)) << fs::directory_iterator(dir)->path();
}

TEST_F(HostFiles, AScreenshotNameTakenByADanglingLinkIsSkipped) {
  const auto when = std::chrono::system_clock::now();
  const fs::path first = ScreenshotPath(dir, when);
  fs::create_symlink(dir / "nowhere", first);
  const fs::path second = ScreenshotPath(dir, when);
  EXPECT_EQ(second.filename().string(), first.stem().string() + "-2.png");
}

// An error quotes the script's words; they may hold anything, so what reaches the terminal
// holds no control byte, no byte that is not UTF-8, and no more than a short piece.
TEST(ScriptErrors, QuotedWordsAreEscapedAndCut) {
  struct Case {
    std::string line;
    std::string error;  // after "s.txt:1: "
  };
  const Case cases[] = {
      {"0 \x1B[2J", "unknown action '\\x1B[2J' (down"},
      {"0 type \x1B]52;c;QUJD\x07", "'\\x1B]52;c;QUJD\\x07' is not a type token"},
      {"0 hold \xFF\xC3(", "unknown key '\\xFF\\xC3(' (left"},
      {"0 hold \xC2\x9B"
       "1m",
       "unknown key '\\xC2\\x9B1m'"},                              // C1 CSI
      {"0 hold caf\xC3\xA9\\", "unknown key 'caf\xC3\xA9\\x5C'"},  // UTF-8 kept
      {"0 hold " + std::string(10'000'000, 'k'),
       "unknown key '" + std::string(32, 'k') + "...' (left"},
      {"1" + std::string(100, '0') + "x type a",
       "'1" + std::string(31, '0') + "...' is not a time"},
  };
  for (const Case& c : cases) {
    const InputScript script = ParseInputScript(c.line + "\n", "s.txt");
    SCOPED_TRACE(c.error);
    EXPECT_EQ(script.error.rfind("s.txt:1: " + c.error, 0), 0u) << script.error.substr(0, 200);
    EXPECT_LT(script.error.size(), 200u);
    for (const char ch : script.error) EXPECT_GE(static_cast<unsigned char>(ch), 0x20);
  }
}

}  // namespace
}  // namespace gulborin
