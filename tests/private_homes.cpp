// SPDX-License-Identifier: GPL-2.0-or-later
// Every test runs with settings and remembered state homes of its own, so that no test
// reads the developer's settings file or changes the window they left; and with a
// temporary directory of its own, so that a file a test names (a capture, a script) is
// never another test run's of the same name when two run side by side.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

namespace {

class PrivateHomes : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "gulborin-homes-XXXXXX");
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
    // As open as /tmp itself: a test that drops to another user reaches its files there.
    const std::filesystem::path tmp = dir_ / "tmp";
    std::filesystem::create_directory(tmp);
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all |
                                           std::filesystem::perms::group_exec |
                                           std::filesystem::perms::others_exec);
    std::filesystem::permissions(tmp,
                                 std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    ::setenv("TMPDIR", tmp.c_str(), 1);
    ::setenv("TEST_TMPDIR", tmp.c_str(), 1);
  }
  void TearDown() override {
    // A failed test's directories are left inside for a look (temp_dir.h).
    if (::testing::UnitTest::GetInstance()->Failed()) {
      std::cerr << "test directories kept in " << dir_.string() << '\n';
      return;
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

 private:
  std::filesystem::path dir_;
};

::testing::Environment* const kPrivateHomes = ::testing::AddGlobalTestEnvironment(new PrivateHomes);

}  // namespace
