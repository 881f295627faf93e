// SPDX-License-Identifier: GPL-2.0-or-later
// Opening the sound device keeps the libraries' own lines off standard error, and loses
// none of ours written before or after.
#include "console/audio/quiet_libraries.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "temp_dir.h"

namespace gulborin {
namespace {

TEST(QuietLibraries, WhatTheOpeningPrintsIsDroppedAndOursKept) {
  for (const bool opened : {false, true}) {
    SCOPED_TRACE(opened);
    testing::TempDir dir("quiet");
    const std::string path = (dir / "stderr").string();
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(file, 0);
    std::cerr.flush();
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(::dup2(file, STDERR_FILENO), 0);
    ::close(file);

    std::cerr << "ours, unbuffered\n";
    std::clog << "ours, through clog\n";
    const bool result = WithLibrariesQuiet([&] {
      // As ALSA and SDL write: through stdio, straight to the descriptor, and through C++.
      std::fprintf(stderr, "ALSA lib confmisc.c:855:(parse_card) cannot find card '0'\n");
      if (::write(STDERR_FILENO, "raw\n", 4) != 4) ADD_FAILURE() << "write";
      std::cerr << "through cerr\n";
      return opened;
    });
    std::cerr << "ours, after\n";

    std::cerr.flush();
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    EXPECT_EQ(result, opened);
    std::ifstream in(path);
    const std::string written{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(written, "ours, unbuffered\nours, through clog\nours, after\n");
  }
}

}  // namespace
}  // namespace gulborin
