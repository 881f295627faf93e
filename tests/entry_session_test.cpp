// SPDX-License-Identifier: GPL-2.0-or-later
// The entry session in one process, on front ends made here: what every front end's run
// gets from it (the recording with what its start-up found, the player's own drive brought
// in and written back, the faults of its outputs), whichever entry offers it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "console/headless/headless_host.h"
#include "console/input/input_script.h"
#include "entry/session.h"
#include "temp_dir.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A game started, the speed made slower twice, ended by ESC, which saves the speed.
constexpr std::string_view kShortGame =
    "1840 hold space\n1840 type space\n2300 up space\n3000 type -\n3100 type -\n3500 type esc\n";

// A front end of any name, run on the virtual clock; the page's rules when `page`.
class TestFrontEnd final : public FrontEnds {
 public:
  TestFrontEnd(std::string name, bool page) : name_(std::move(name)), page_(page) {}

  std::string Choose(const std::string&) const override { return name_; }
  std::unique_ptr<Host> Open(Session& session) override {
    opened = true;
    HeadlessOptions options;
    options.events = session.TakeScript();
    if (options.events.empty()) {
      InputScript script = ParseInputScript(std::string(kShortGame), "game");
      options.events = std::move(script.events);
    }
    options.recorder = session.Recorder();
    options.until_us = 60'000'000;
    return std::make_unique<HeadlessHost>(std::move(options));
  }
  bool ReadsSettings() const override { return !page_; }
  bool OutputsRequired() const override { return !page_; }
  void MountDrive(const fs::path& dir) override { mounted.push_back(dir); }
  void WriteBackDrive() override {
    ++write_backs;
    if (on_write_back) on_write_back();
  }

  bool opened = false;
  std::vector<fs::path> mounted;
  int write_backs = 0;
  std::function<void()> on_write_back;

 private:
  std::string name_;
  bool page_;
};

struct Ran {
  int status = -1;
  std::string err;
};

class EntrySession : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "config");
    // The player's own drive, the default one, holds a speed of its own.
    fs::create_directories(OwnDrive());
    Put(OwnDrive() / "INV.SPD", " 2        ");
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  }

  fs::path OwnDrive() const { return dir / "data" / "gulborin" / "A"; }

  Ran RunWith(FrontEnds& front_ends, std::vector<std::string> args) {
    args.insert(args.begin(), "gulborin");
    std::vector<const char*> argv;
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream err;
    std::streambuf* const was = std::cerr.rdbuf(err.rdbuf());
    Ran ran;
    ran.status = RunSession(static_cast<int>(argv.size()), argv.data(), front_ends);
    std::cerr.rdbuf(was);
    ran.err = err.str();
    return ran;
  }
  static void Put(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Where two traces first part, as "line N: A | B"; empty when they are the same.
  static std::string FirstDifference(const std::string& a, const std::string& b) {
    std::istringstream in_a(a), in_b(b);
    std::string line_a, line_b;
    for (int line = 1;; ++line) {
      const bool more_a = static_cast<bool>(std::getline(in_a, line_a));
      const bool more_b = static_cast<bool>(std::getline(in_b, line_b));
      if (!more_a && !more_b) return "";
      if (more_a != more_b || line_a != line_b) {
        return "line " + std::to_string(line) + ": " + (more_a ? line_a : "(end)") + " | " +
               (more_b ? line_b : "(end)");
      }
    }
  }

  TempDir temp_{"session"};
  const fs::path dir = temp_.path();
};

// Whatever the front end, a recording keeps what the start-up found on the drive, and plays
// back headless on the player's own drive as the recorded game played.
TEST_F(EntrySession, EveryFrontEndsRecordingReplaysOnAnyDrive) {
  struct Case {
    const char* front_end;
    bool page;
  };
  for (const Case& c : {Case{"web", true}, Case{"terminal", false}, Case{"headless", false}}) {
    SCOPED_TRACE(c.front_end);
    Put(OwnDrive() / "INV.SPD", " 2        ");
    const fs::path played_on = dir / (std::string(c.front_end) + "-A");
    fs::create_directory(played_on);
    Put(played_on / "INV.SPD", " 7        ");
    const fs::path recording = dir / (std::string(c.front_end) + ".txt");
    TestFrontEnd front_end(c.front_end, c.page);
    const Ran played = RunWith(front_end, {"--drive-a", played_on, "--record", recording,
                                           "--trace-all", "--trace", dir / "played.trace"});
    ASSERT_EQ(played.status, 0) << played.err;
    const std::string recorded = Slurp(recording);
    EXPECT_NE(recorded.find("# " + std::string(c.front_end) + " console"), std::string::npos)
        << recorded;
    EXPECT_NE(recorded.find("# drive-a file INV.SPD read-write 20372020202020202020\n"),
              std::string::npos)
        << recorded;

    TestFrontEnd replay("headless", false);
    const Ran replayed =
        RunWith(replay, {"--input", recording, "--trace-all", "--trace", dir / "replayed.trace"});
    ASSERT_EQ(replayed.status, 0) << replayed.err;
    const std::string trace = Slurp(dir / "played.trace");
    EXPECT_NE(trace.find("ReadBytes 10 -> \" 7        \""), std::string::npos);
    EXPECT_EQ(FirstDifference(trace, Slurp(dir / "replayed.trace")), "");
    EXPECT_EQ(Slurp(OwnDrive() / "INV.SPD"), " 2        ") << "the replay saved on the player's";
  }
}

// Only the player's own drive is brought in from its storage and written back; a replay
// plays on a drive of its own, which has no storage to go back to.
TEST_F(EntrySession, OnlyThePlayersOwnDriveIsMounted) {
  const fs::path named = dir / "named";
  fs::create_directory(named);
  const fs::path old_recording = dir / "old.txt";  // from before drives were recorded
  Put(old_recording, "# gulborin 0.1.0 recording\n" + std::string(kShortGame));
  const fs::path new_recording = dir / "new.txt";
  {
    TestFrontEnd front_end("web", true);
    ASSERT_EQ(RunWith(front_end, {"--drive-a", named, "--record", new_recording}).status, 0);
  }
  struct Case {
    std::vector<std::string> args;
    std::vector<fs::path> mounted;
    fs::path saved_on;  // where the write-back finds the speed the game saved; empty: none
  };
  const Case cases[] = {
      {{"--drive-a", named}, {named}, named},
      {{}, {OwnDrive()}, OwnDrive()},
      {{"--replay", new_recording}, {}, {}},
      {{"--replay", old_recording}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "default" : c.args.back());
    fs::remove(named / "INV.SPD");
    Put(OwnDrive() / "INV.SPD", " 2        ");
    TestFrontEnd front_end("web", true);
    std::string at_write_back;
    front_end.on_write_back = [&] {
      if (!c.saved_on.empty()) at_write_back = Slurp(c.saved_on / "INV.SPD");
    };
    const Ran ran = RunWith(front_end, c.args);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(front_end.mounted, c.mounted);
    EXPECT_EQ(front_end.write_backs, 1);
    if (c.saved_on.empty()) {
      EXPECT_EQ(Slurp(OwnDrive() / "INV.SPD"), " 2        ") << "the replay saved on the player's";
    } else {
      EXPECT_NE(at_write_back, "") << "written back before the game saved";
      EXPECT_NE(at_write_back, " 2        ") << "written back before the game saved";
    }
  }
}

// An output that cannot be opened stops a typed command line before anything runs; on the
// page, which nobody typed, it is told and the game runs without it.
TEST_F(EntrySession, AnOutputThatCannotBeOpenedStopsOnlyATypedCommandLine) {
  const std::string missing = (dir / "no" / "file.txt").string();
  struct Case {
    const char* option;
    bool page;
    int status;
  };
  const Case cases[] = {
      {"--trace", false, 2},
      {"--trace", true, 0},
      {"--record", false, 2},
      {"--record", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + (c.page ? " page" : " typed"));
    TestFrontEnd front_end("web", c.page);
    const Ran ran = RunWith(front_end, {"--drive-a", dir / "named", c.option, missing});
    EXPECT_EQ(ran.status, c.status) << ran.err;
    EXPECT_EQ(ran.err.find("gulborin: cannot write " + missing + ": "), 0u) << ran.err;
    EXPECT_EQ(front_end.opened, c.page);
  }
}

}  // namespace
}  // namespace gulborin
