// SPDX-License-Identifier: GPL-2.0-or-later
// A recording keeps what the game's start-up found on drive A:, and a replay plays on a drive
// made from it: the same opens, reads and saves whatever the player's drive holds now.
#include "console/input/recorded_drive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "console/headless/headless_host.h"
#include "console/input/input_record.h"
#include "console/input/input_script.h"
#include "console/machine/console.h"
#include "game_state.h"
#include "shell/saved_files.h"
#include "shell/start_up.h"
#include "shell_fixture.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

constexpr std::string_view kRecordingStart = "# gulborin 0.1.0 recording\n";

// The game's file steps on a drive: start-up's loads, a new high score's save and the speed's
// save; the console's trace of them and, when asked, the header lines of what the opens found.
// A replay's drive (`header` null) is read as the replay reads it, by the mode bits for root.
std::string FileSteps(const fs::path& drive, std::string* header = nullptr) {
  HeadlessHost host(HeadlessOptions{});
  std::ostringstream trace;
  ConsoleConfig config;
  config.drive_a = drive;
  config.reads_by_mode_bits = header == nullptr;
  config.trace = &trace;
  config.initial_user_glyph = HeadlessUserGlyph;
  // Keeps the first open of each file, as a recording's header does.
  struct Header final : DriveFileWatcher {
    std::string* lines = nullptr;
    bool first = true;
    void Seen(const DriveFileState& seen) override {
      if (lines->find(std::string(seen.name)) == std::string::npos)
        *lines += RecordedDriveLines(seen, first);
      first = false;
    }
  } watcher;
  watcher.lines = header;
  if (header) config.drive_files = &watcher;
  Console console(host, std::move(config));
  Game game;
  StartUp(console, game);
  game.Score = 9999;
  game.HiScore = game.Score;
  SaveHiScore(console, game);
  game.Speed = 3;
  SaveSpeed(console, game);
  return trace.str();
}

constexpr uid_t kNobody = 65534;

// What `run` gives in a child that runs as user nobody (when root; as itself otherwise).
std::string AsNobody(const std::function<std::string()>& run) {
  int out[2];
  if (::pipe(out) != 0) return "(no pipe)";
  const pid_t child = ::fork();
  if (child < 0) return "(no fork)";
  if (child == 0) {
    ::close(out[0]);
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(1);
    const std::string got = run();
    for (size_t put = 0; put < got.size();) {
      const ssize_t n = ::write(out[1], got.data() + put, got.size() - put);
      if (n <= 0) ::_exit(1);
      put += static_cast<size_t>(n);
    }
    ::_exit(0);
  }
  ::close(out[1]);
  std::string got;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? got : "(the child failed)";
}

// The replay's drive made from `script`, and its file steps (empty, with the reason, if it
// cannot be made).
std::string ReplaySteps(const InputScript& script) {
  TemporaryRecordedDrive replay_drive;
  std::string why;
  if (!script.drive || !replay_drive.Make(*script.drive, why)) return "(no drive: " + why + ")";
  return FileSteps(replay_drive.Path());
}

TEST(RecordedDrive, EveryStateOfTheDriveComesBackForTheReplay) {
  const struct {
    const char* what;
    std::function<void(const fs::path& drive)> make;
  } cases[] = {
      {"both files",
       [](const fs::path& d) {
         WriteFile(d / "INV.SCO", " 4030     ");
         WriteFile(d / "INV.SPD", " 7        ");
       }},
      {"no files", [](const fs::path&) {}},
      {"empty, longer and odd files",
       [](const fs::path& d) {
         WriteFile(d / "INV.SCO", "");
         WriteFile(d / "INV.SPD", std::string("\0\xff 12\n3 tail beyond the field", 30));
       }},
      {"a read-only score",
       [](const fs::path& d) {
         WriteFile(d / "INV.SCO", " 12000    ");
         ::chmod((d / "INV.SCO").c_str(), 0444);
       }},
      {"a write-protected disk",
       [](const fs::path& d) {
         WriteFile(d / "INV.SCO", " 3000     ");
         ::chmod(d.c_str(), 0555);
       }},
      {"no disk", [](const fs::path& d) { fs::remove(d); }},
      {"a directory and a link in the files' places",
       [](const fs::path& d) {
         fs::create_directory(d / "INV.SPD");
         WriteFile(d.parent_path() / "elsewhere", " 50000    ");
         fs::create_symlink(d.parent_path() / "elsewhere", d / "INV.SCO");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    const fs::path drive = root.path() / "A";
    fs::create_directory(drive);
    c.make(drive);
    std::string header;
    const std::string played = FileSteps(drive, &header);
    ::chmod(drive.c_str(), 0755);

    const InputScript script =
        ParseInputScript(std::string(kRecordingStart) + header + "100 type q\n", "rec.txt");
    ASSERT_TRUE(script.ok()) << script.error << "\n" << header;
    ASSERT_TRUE(script.drive) << header;
    EXPECT_EQ(script.events.size(), 1u);
    fs::path made;
    {
      TemporaryRecordedDrive replay_drive;
      std::string why;
      ASSERT_TRUE(replay_drive.Make(*script.drive, why)) << why;
      EXPECT_EQ(FileSteps(replay_drive.Path()), played) << header;
      made = replay_drive.Path().parent_path();
    }
    EXPECT_FALSE(fs::exists(made)) << "the replay's drive was left behind";
  }
}

// Root reads and writes past the mode bits, and an ordinary user cannot list a drive of
// mode 0333: drives that an ordinary user recorded replay alike for that user and for root.
TEST(RecordedDrive, AReplayIsTheSameWhoeverRunsIt) {
  const struct {
    const char* what;
    mode_t disk, score, speed;  // 0: no such file
  } cases[] = {
      {"a drive that can be written but not read", 0333, 0644, 0644},
      {"a write-only score", 0755, 0200, 0644},
      {"a write-only score on a write-protected disk", 0555, 0200, 0},
      {"a read-only score and a write-only speed", 0755, 0444, 0200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir root;
    const fs::path drive = root.path() / "A";
    fs::create_directory(drive);
    for (const auto& [name, mode] : {std::pair{"INV.SCO", c.score}, {"INV.SPD", c.speed}}) {
      if (mode == 0) continue;
      WriteFile(drive / name, std::string(name) == "INV.SCO" ? " 12000    " : " 7        ");
      ::chmod((drive / name).c_str(), mode);
      if (::geteuid() == 0) {
        ASSERT_EQ(::chown((drive / name).c_str(), kNobody, kNobody), 0);
      }
    }
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(drive.c_str(), kNobody, kNobody), 0);
    }
    ::chmod(drive.c_str(), c.disk);
    ::chmod(root.path().c_str(), 0711);

    const std::string played = AsNobody([&] {
      std::string header;
      const std::string trace = FileSteps(drive, &header);
      return header + "--\n" + trace;
    });
    const size_t split = played.find("--\n");
    ASSERT_NE(split, std::string::npos) << played;
    const std::string header = played.substr(0, split);
    const std::string trace = played.substr(split + 3);
    const InputScript script =
        ParseInputScript(std::string(kRecordingStart) + header + "100 type q\n", "rec.txt");
    ASSERT_TRUE(script.ok()) << script.error << "\n" << header;

    EXPECT_EQ(AsNobody([&] { return ReplaySteps(script); }), trace) << header;
    if (::geteuid() == 0) {
      EXPECT_EQ(ReplaySteps(script), trace) << "as root\n" << header;
    }
    ::chmod(drive.c_str(), 0755);
  }
}

// Only what the start-up loads saw goes into the header: the first open of each file, before
// any change of the keyboard; later opens (the saves) are not what the replay starts from.
TEST(RecordedDrive, TheRecorderKeepsOnlyTheFirstOpenOfEachFileBeforeAnyChange) {
  TempDir dir;
  const fs::path path = dir.path() / "rec.txt";
  {
    InputRecorder recorder;
    std::string why;
    ASSERT_TRUE(recorder.Open(path.string(), kRecordingStart, why)) << why;
    DriveFileState score{"INV.SCO", DiskState::Writable, FileKind::ReadWrite, " 2000"};
    DriveFileState speed{"INV.SPD", DiskState::Writable, FileKind::Missing, ""};
    recorder.DriveFile(score);
    score.bytes = " 9999";
    recorder.DriveFile(score);  // the same file again
    recorder.DriveFile(speed);
    InputEvent typed;
    typed.at_us = 1500;
    typed.action = InputAction::Type;
    typed.ch = 'q';
    recorder.Record(typed);
    speed.kind = FileKind::ReadOnly;
    recorder.DriveFile(speed);  // after a change
  }
  EXPECT_EQ(ReadFile(path), std::string(kRecordingStart) +
                                "# drive-a disk writable\n"
                                "# drive-a file INV.SCO read-write 2032303030\n"
                                "# drive-a file INV.SPD missing\n"
                                "1.5 type q\n");
}

TEST(RecordedDrive, ABadDriveLineOfARecordingIsToldWithItsLine) {
  const struct {
    const char* line;
    const char* names;
  } cases[] = {
      {"# drive-a disk floppy", "unknown disk 'floppy'"},
      {"# drive-a file ../../etc/passwd read-write 41", "unknown file '../../etc/passwd'"},
      {"# drive-a file INV.SCO broken", "unknown file kind 'broken'"},
      {"# drive-a file INV.SCO read-write", "read-write takes the file's bytes"},
      {"# drive-a file INV.SCO missing 2020", "missing takes nothing after it"},
      {"# drive-a file INV.SCO read-only 2g", "not hex"},
      {"# drive-a file INV.SCO read-only 202", "an even number of hex digits"},
      {"# drive-a", "a drive-a line is"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const InputScript script = ParseInputScript(
        std::string(kRecordingStart) + "# drive-a disk writable\n" + c.line + "\n100 type q\n",
        "rec.txt");
    EXPECT_EQ(script.error.rfind("rec.txt:3: drive-a: ", 0), 0u) << script.error;
    EXPECT_NE(script.error.find(c.names), std::string::npos) << script.error;
    // Outside a recording the line is only a comment.
    const InputScript plain = ParseInputScript(std::string(c.line) + "\n100 type q\n", "in.txt");
    EXPECT_TRUE(plain.ok()) << plain.error;
    EXPECT_FALSE(plain.drive);
  }
}

// Cut off by a kill inside the header, the torn line is left out with a note, even when what
// is left of it reads; the lines before it are the recording's drive.
TEST(RecordedDrive, ATornDriveLineIsLeftOutWithANote) {
  const struct {
    const char* line;
    const char* why;
  } cases[] = {
      {"# drive-a file INV.SCO read-wr", "unknown file kind 'read-wr'"},
      {"# drive-a file INV.SCO read-write 2034", "it has no line end"},
      {"# drive-a file INV.SCO missing", "it has no line end"},
      {"# drive-a disk none", "it has no line end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const InputScript torn = ParseInputScript(
        std::string(kRecordingStart) + "# drive-a disk writable\n" + c.line, "rec.txt");
    EXPECT_TRUE(torn.ok()) << torn.error;
    EXPECT_EQ(torn.note.rfind("rec.txt:3: the last line is incomplete and is left out (", 0), 0u)
        << torn.note;
    EXPECT_NE(torn.note.find(c.why), std::string::npos) << torn.note;
    ASSERT_TRUE(torn.drive);
    EXPECT_EQ(torn.drive->disk, DiskState::Writable);
    EXPECT_TRUE(torn.drive->files.empty());
  }
}

// The command line: a game recorded at one speed replays alike after the player's speed and
// high score changed; --drive-a still names the drive; an old recording plays as it did.
class RecordedDriveCommand : public ::testing::Test {
 protected:
  // Runs the binary headless in the test's directory, HOME there, so that the default drive
  // A: is home/.local/share/gulborin/A.
  int Run(const std::string& args) {
    const std::string command = "cd '" + dir_.path().string() + "' && env -u XDG_DATA_HOME HOME='" +
                                (dir_.path() / "home").string() + "' TMPDIR='" +
                                dir_.path().string() +
                                "' timeout -k 5 60 '" GULBORIN_BINARY "' --console headless " +
                                args + " </dev/null >out.txt 2>err.txt";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }
  // Run as user nobody (when root), in a directory nobody may write.
  int RunAsNobody(const std::string& args) {
    ::chmod(dir_.path().c_str(), 0777);
    const std::string status = AsNobody([&] { return std::to_string(Run(args)); });
    return status.find_first_not_of("0123456789") == std::string::npos ? std::stoi(status) : -1;
  }
  fs::path Path(const std::string& name) const { return dir_.path() / name; }
  std::string Get(const std::string& name) const { return ReadFile(Path(name)).value_or("(none)"); }
  fs::path DefaultDrive() const { return Path("home/.local/share/gulborin/A"); }

 private:
  TempDir dir_;
};

TEST_F(RecordedDriveCommand, AReplayPlaysOnTheDriveTheRecordedGameStartedWith) {
  fs::create_directories(Path("A"));
  WriteFile(Path("A/INV.SCO"), " 4030     ");
  WriteFile(Path("A/INV.SPD"), " 7        ");
  // Into a game at speed 7, a step and a shot, then RETURN ends it.
  WriteFile(Path("in.txt"),
            "500 type space\n3000 down left\n3400 up left\n4000 down space\n4100 up space\n"
            "9000 type return\n");
  ASSERT_EQ(Run("--drive-a A --input in.txt --record rec.txt --trace played.txt"), 0)
      << Get("err.txt");
  ASSERT_NE(Get("rec.txt").find("# drive-a file INV.SPD read-write 2037"), std::string::npos)
      << Get("rec.txt");
  const std::string played = Get("played.txt");

  // The player's own drive now holds other values, and so does the recording's.
  fs::create_directories(DefaultDrive());
  WriteFile(DefaultDrive() / "INV.SPD", " 2        ");
  WriteFile(DefaultDrive() / "INV.SCO", " 100000   ");
  WriteFile(Path("A/INV.SPD"), " 3        ");
  for (const char* option : {"--input", "--replay"}) {
    SCOPED_TRACE(option);
    ASSERT_EQ(Run(std::string(option) + " rec.txt --trace replayed.txt"), 0) << Get("err.txt");
    EXPECT_EQ(Get("replayed.txt"), played);
  }
  EXPECT_EQ(Get("home/.local/share/gulborin/A/INV.SPD"), " 2        ") << "the player's drive";
  EXPECT_EQ(Get("A/INV.SPD"), " 3        ");
  for (const auto& entry : fs::directory_iterator(Path("")))
    EXPECT_EQ(entry.path().filename().string().rfind("gulborin-A-", 0), std::string::npos)
        << "left behind: " << entry.path();

  // A drive named on the command line is the drive, whatever the recording says.
  ASSERT_EQ(Run("--drive-a A --input rec.txt --trace named.txt"), 0) << Get("err.txt");
  EXPECT_NE(Get("named.txt").find("ReadBytes 10 -> \" 3        \""), std::string::npos);
  EXPECT_EQ(Get("A/INV.SPD"), " 3        ");  // RETURN during play: Speed 3 saved back

  // A recording from before the header plays on the default drive, as ever.
  std::string old_recording;
  std::istringstream in(Get("rec.txt"));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("# drive-a ", 0) != 0) old_recording += line + "\n";
  WriteFile(Path("old.txt"), old_recording);
  ASSERT_EQ(Run("--input old.txt --trace old-trace.txt"), 0) << Get("err.txt");
  EXPECT_NE(Get("old-trace.txt").find("ReadBytes 10 -> \" 2        \""), std::string::npos);
  WriteFile(DefaultDrive() / "INV.SPD", " 7        ");
  WriteFile(DefaultDrive() / "INV.SCO", " 4030     ");
  ASSERT_EQ(Run("--input old.txt --trace old-trace.txt"), 0) << Get("err.txt");
  EXPECT_EQ(Get("old-trace.txt"), played);
}

// Recorded by an ordinary user whose high score file was write-only, a game replays alike
// for root, who could read that file.
TEST_F(RecordedDriveCommand, ARecordingOfAnOrdinaryUserReplaysAlikeForRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to record as another user";
  fs::create_directories(Path("A"));
  WriteFile(Path("A/INV.SCO"), " 9000     ");
  WriteFile(Path("A/INV.SPD"), " 7        ");
  ::chmod(Path("A/INV.SCO").c_str(), 0200);
  for (const char* name : {"A", "A/INV.SCO", "A/INV.SPD"})
    ASSERT_EQ(::chown(Path(name).c_str(), kNobody, kNobody), 0);
  WriteFile(Path("in.txt"), "500 type space\n3000 down left\n3400 up left\n9000 type return\n");
  ASSERT_EQ(RunAsNobody("--drive-a A --input in.txt --record rec.txt --trace played.txt"), 0)
      << Get("err.txt");
  ASSERT_NE(Get("rec.txt").find("# drive-a file INV.SCO write-only\n"), std::string::npos)
      << Get("rec.txt");
  ASSERT_NE(Get("played.txt").find("ReadBytes 10 -> failed"), std::string::npos);

  ASSERT_EQ(Run("--input rec.txt --trace replayed.txt"), 0) << Get("err.txt");
  EXPECT_EQ(Get("replayed.txt"), Get("played.txt"));
}

// A recording killed in its header plays on the drive its whole lines describe; the torn line
// is told once.
TEST_F(RecordedDriveCommand, ATornDriveLineIsToldOnceAndLeftOut) {
  WriteFile(Path("rec.txt"), std::string(kRecordingStart) +
                                 "# drive-a disk writable\n"
                                 "# drive-a file INV.SCO read-write 20343033302020202020\n"
                                 "# drive-a file INV.SPD read-write 2033");
  ASSERT_EQ(Run("--input rec.txt --until 100 --trace replayed.txt"), 0) << Get("err.txt");
  EXPECT_EQ(Get("err.txt"),
            "gulborin: rec.txt:4: the last line is incomplete and is left out (it has no line "
            "end)\n");
  const std::string trace = Get("replayed.txt");
  EXPECT_NE(trace.find("ReadBytes 10 -> \" 4030     \""), std::string::npos)
      << trace.substr(0, 300);
  EXPECT_EQ(trace.find("ReadBytes 10 -> \" 3"), std::string::npos) << trace.substr(0, 300);
}

}  // namespace
}  // namespace gulborin
