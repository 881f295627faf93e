// SPDX-License-Identifier: GPL-2.0-or-later
// Where a recording goes: a FIFO is taken only when its reader is there, so that the game
// never waits unseen for one before it starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/input/input_record.h"
#include "hang_guard.h"
#include "shell_fixture.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;

constexpr std::string_view kHeader = "# gulborin 0.1.0 recording\n";

TEST(RecordOutput, AFifoIsTakenOnlyWithItsReader) {
  TempDir dir;
  const fs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    const testing::HangGuard guard("opening a FIFO with no reader");
    InputRecorder recorder;
    std::string why;
    EXPECT_FALSE(recorder.Open(fifo.string(), kHeader, why));
    EXPECT_EQ(why, "a FIFO with no reader (start its reader first)");
  }
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  {
    InputRecorder recorder;
    std::string why;
    ASSERT_TRUE(recorder.Open(fifo.string(), kHeader, why)) << why;
    InputEvent end;
    end.at_us = 1500;
    end.action = InputAction::End;
    recorder.Record(end);
    EXPECT_FALSE(recorder.Failed());
  }
  char got[256] = {};
  const ssize_t n = ::read(reader, got, sizeof got);
  ::close(reader);
  EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0),
            std::string(kHeader) + "1.5 end\n");
}

// Past the open, the file is written as before: other refusals keep their own reasons.
TEST(RecordOutput, OtherFilesKeepTheirReasons) {
  TempDir dir;
  const struct {
    fs::path path;
    std::string why;  // empty: opened
  } cases[] = {
      {dir.path() / "rec.txt", ""},
      {dir.path() / "no-such-dir" / "rec.txt", "No such file or directory"},
      {dir.path(), "Is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    InputRecorder recorder;
    std::string why;
    EXPECT_EQ(recorder.Open(c.path.string(), kHeader, why), c.why.empty());
    EXPECT_EQ(why, c.why);
  }
  EXPECT_EQ(ReadFile(dir.path() / "rec.txt"), std::string(kHeader));
}

// The command line says why, and stops before the game starts.
TEST(RecordOutput, TheCommandLineRefusesAFifoWithNoReader) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  const std::string command = "cd '" + dir.path().string() +
                              "' && timeout -k 5 20 '" GULBORIN_BINARY
                              "' --console headless --drive-a A --until 100 --trace t.txt "
                              "--record fifo </dev/null >out.txt 2>err.txt";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 2);
  EXPECT_EQ(ReadFile(dir.path() / "err.txt"),
            "gulborin: cannot write fifo: a FIFO with no reader (start its reader first)\n");
}

}  // namespace
}  // namespace gulborin
