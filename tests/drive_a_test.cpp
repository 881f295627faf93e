// SPDX-License-Identifier: GPL-2.0-or-later
// Drive A: on a host directory: the DOS paths the game knows, the opening rule, and the
// disk's states (no disk, write-protected, read-only file) made real even for root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "console_fixture.h"
#include "shell/saved_files.h"
#include "temp_dir.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using testing::ConsoleRig;
using testing::RigOptions;
using testing::TempDir;

class DriveA : public ::testing::Test {
 protected:
  void SetUp() override { disk = root_ / "A"; }
  void MakeDisk() { fs::create_directory(disk); }
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(disk / name, std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) {
    std::ifstream in(disk / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  ConsoleRig Rig() {
    RigOptions options;
    options.drive_a = disk;
    return ConsoleRig(std::move(options));
  }
  static std::string Read(Console& console, size_t n, bool* ok = nullptr) {
    std::string field(n, '?');
    const bool read = console.ReadBytes(std::span(reinterpret_cast<uint8_t*>(field.data()), n));
    if (ok) *ok = read;
    return read ? field : "failed";
  }
  static bool Write(Console& console, std::string_view bytes) {
    return console.WriteBytes(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }

  fs::path disk;

 private:
  TempDir root_{"drive-a"};
};

TEST_F(DriveA, WithoutADiskNothingOpensAndNothingIsCreated) {
  ConsoleRig rig = Rig();  // the directory does not exist
  EXPECT_FALSE(rig.console.OpenFile("A:\\INV.SCO"));
  EXPECT_EQ(Read(rig.console, 10), "failed");
  EXPECT_FALSE(Write(rig.console, " 5        "));
  rig.console.CloseFile();  // nothing open: nothing happens
  EXPECT_FALSE(fs::exists(disk));
}

TEST_F(DriveA, AMissingFileOnAWritableDiskIsCreatedEmptyAndReadsAsZeros) {
  MakeDisk();
  ConsoleRig rig = Rig();
  ASSERT_TRUE(rig.console.OpenFile("A:\\INV.SPD"));
  // Opening alone creates the file, before anything is written to it.
  EXPECT_TRUE(fs::exists(disk / "INV.SPD"));
  EXPECT_EQ(fs::file_size(disk / "INV.SPD"), 0u);
  EXPECT_EQ(Read(rig.console, 10), std::string(10, '\0'));
  rig.console.CloseFile();
  ASSERT_TRUE(rig.console.OpenFile("A:\\INV.SPD"));
  EXPECT_TRUE(Write(rig.console, " 5        "));
  rig.console.CloseFile();
  EXPECT_EQ(Get("INV.SPD"), " 5        ");
  EXPECT_FALSE(fs::exists(disk / "INV.SCO"));
}

TEST_F(DriveA, ReadsAndWritesGoOnFromTheCurrentPositionAndKeepALongerFilesTail) {
  MakeDisk();
  Put("INV.SPD", " 12345678901234");
  ConsoleRig rig = Rig();
  ASSERT_TRUE(rig.console.OpenFile("A:\\INV.SPD"));
  EXPECT_EQ(Read(rig.console, 4), " 123");
  EXPECT_EQ(Read(rig.console, 4), "4567");
  EXPECT_EQ(Read(rig.console, 10), std::string("8901234\0\0\0", 10));  // short read zero-filled
  rig.console.CloseFile();
  ASSERT_TRUE(rig.console.OpenFile("A:\\INV.SPD"));
  EXPECT_TRUE(Write(rig.console, " 2000     "));
  EXPECT_TRUE(Write(rig.console, "ab"));  // on from where the last write ended
  EXPECT_EQ(Read(rig.console, 3), "234");
  rig.console.CloseFile();
  EXPECT_EQ(Get("INV.SPD"), " 2000     ab234");
  EXPECT_EQ(Read(rig.console, 1), "failed");  // closed
  EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()), 1)
      << "a save left something behind";
}

TEST_F(DriveA, OnAWriteProtectedDiskFilesLoadButNothingIsCreatedOrWritten) {
  MakeDisk();
  Put("INV.SCO", " 3000     ");
  // Only the directory loses its write permission. The file's own bits are left alone, so the
  // refused write further down comes from the protection of the disk.
  fs::permissions(disk, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                            fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  ConsoleRig rig = Rig();
  EXPECT_FALSE(rig.console.OpenFile("A:\\INV.SPD"));
  EXPECT_FALSE(fs::exists(disk / "INV.SPD"));
  // The same file opens although it can't be written; the failure appears only at the write.
  ASSERT_TRUE(rig.console.OpenFile("A:\\INV.SCO"));
  EXPECT_EQ(Read(rig.console, 10), " 3000     ");
  rig.console.CloseFile();
  ASSERT_TRUE(rig.console.OpenFile("A:\\INV.SCO"));
  EXPECT_FALSE(Write(rig.console, " 9999     "));
  rig.console.CloseFile();
  EXPECT_EQ(Get("INV.SCO"), " 3000     ");
}

TEST_F(DriveA, AReadOnlyFileLoadsButASaveToItFails) {
  MakeDisk();
  Put("INV.SPD", " 7        ");
  // Here the directory stays writable and only the file is protected, the reverse of the test
  // before.
  fs::permissions(disk / "INV.SPD",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ConsoleRig rig = Rig();
  ASSERT_TRUE(rig.console.OpenFile("A:\\INV.SPD"));
  EXPECT_EQ(Read(rig.console, 10), " 7        ");
  rig.console.CloseFile();
  ASSERT_TRUE(rig.console.OpenFile("A:\\INV.SPD"));
  EXPECT_FALSE(Write(rig.console, " 1        "));
  rig.console.CloseFile();
  EXPECT_EQ(Get("INV.SPD"), " 7        ");
}

TEST_F(DriveA, SomethingOtherThanAFileInTheFilesPlaceFailsAtOnce) {
  MakeDisk();
  const fs::path victim = disk.parent_path() / "victim.txt";
  const struct {
    const char* what;
    std::function<void(const fs::path& place)> make;
  } cases[] = {
      {"a directory", [](const fs::path& place) { fs::create_directory(place); }},
      {"a FIFO with no writer",  // must not hang
       [](const fs::path& place) { ASSERT_EQ(::mkfifo(place.c_str(), 0666), 0); }},
      {"a link to a file", [&](const fs::path& place) { fs::create_symlink(victim, place); }},
      {"a link to the process's name",
       [](const fs::path& place) { fs::create_symlink("/proc/self/comm", place); }},
      {"a link to nowhere",
       [&](const fs::path& place) { fs::create_symlink(disk / "nowhere", place); }},
      {"a link to a directory",
       [&](const fs::path& place) { fs::create_symlink(disk.parent_path(), place); }},
  };
  std::string comm;
  std::getline(std::ifstream("/proc/self/comm"), comm);
  for (const auto& c : cases) {
    for (const char* name : {"INV.SCO", "INV.SPD"}) {
      SCOPED_TRACE(std::string(c.what) + " as " + name);
      std::ofstream(victim, std::ios::binary) << "precious bytes";
      const fs::path place = disk / name;
      c.make(place);
      const fs::file_status before = fs::symlink_status(place);
      {
        ConsoleRig rig = Rig();
        EXPECT_FALSE(rig.console.OpenFile(std::string("A:\\") + name));
        EXPECT_EQ(Read(rig.console, 10), "failed");
        EXPECT_FALSE(Write(rig.console, " 9999     "));
        rig.console.CloseFile();
      }
      EXPECT_EQ(fs::symlink_status(place).type(), before.type()) << "the thing there changed";
      std::ifstream in(victim, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious bytes");
      std::string comm_now;
      std::getline(std::ifstream("/proc/self/comm"), comm_now);
      EXPECT_EQ(comm_now, comm);
      fs::remove(place);
      EXPECT_FALSE(fs::exists(disk / "nowhere")) << "a link's target was created";
    }
  }
}

TEST_F(DriveA, OnlyTheTwoDosPathsMapToTheDiskWithoutRegardToCase) {
  MakeDisk();
  Put("INV.SCO", "score");
  // This file exists on the disk, so opening it by its DOS path can fail only because of its name.
  Put("OTHER", "other");
  ConsoleRig rig = Rig();
  for (const char* path : {"A:\\INV.SCO", "a:\\inv.sco", "A:\\Inv.Sco"}) {
    ASSERT_TRUE(rig.console.OpenFile(path)) << path;
    EXPECT_EQ(Read(rig.console, 5), "score") << path;
    rig.console.CloseFile();
  }
  for (const char* path : {"A:\\OTHER", "B:\\INV.SCO", "A:INV.SCO", "A:\\..\\INV.SCO", "A:/INV.SCO",
                           "INV.SCO", "A:\\INV.SCO ", "A:\\INV.SC", ""}) {
    EXPECT_FALSE(rig.console.OpenFile(path)) << path;
  }
  // The disk still holds just the two files put there: no refused path created anything.
  EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()), 2);
}

TEST_F(DriveA, OpeningAgainLetsGoOfTheFileOpenBefore) {
  MakeDisk();
  Put("INV.SCO", "0123456789");
  ConsoleRig rig = Rig();
  ASSERT_TRUE(rig.console.OpenFile("A:\\INV.SCO"));
  EXPECT_EQ(Read(rig.console, 3), "012");
  // The earlier file was not closed, and three bytes of it had been read. Opening again starts a
  // new position at 0.
  ASSERT_TRUE(rig.console.OpenFile("A:\\INV.SCO"));
  EXPECT_EQ(Read(rig.console, 3), "012");  // at offset 0 again
  EXPECT_FALSE(rig.console.OpenFile("A:\\NOPE"));
  EXPECT_EQ(Read(rig.console, 3), "failed");  // a failed open leaves no file open
}

// The rows above run as whoever runs the tests; as root they go through the console's own
// check of the permission bits. This repeats the protected rows as an ordinary user, where
// the kernel's checks decide.
TEST_F(DriveA, AnOrdinaryUserSeesTheSameProtectedRows) {
  // Changing owners and user ids needs root, so without it the test can't set up its case and is
  // skipped.
  if (::geteuid() != 0) GTEST_SKIP() << "already an ordinary user: the rows above cover it";
  constexpr uid_t kNobody = 65534;
  MakeDisk();
  const fs::path protected_disk = disk / "protected";
  fs::create_directory(protected_disk);
  std::ofstream(protected_disk / "INV.SCO") << " 3000     ";
  std::ofstream(disk / "INV.SPD") << " 7        ";
  fs::permissions(disk / "INV.SPD",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // The child's user must own these, so that it is the missing write bits that stop it and so that
  // it can create a file on the unprotected disk.
  for (const fs::path& path :
       {disk, protected_disk, disk / "INV.SPD", protected_disk / "INV.SCO"}) {
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
  }
  fs::permissions(protected_disk, fs::perms::owner_read | fs::perms::owner_exec |
                                      fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  std::error_code error;
  // Lets the child pass through the parent directory, which still belongs to root; without search
  // permission there, none of the paths would resolve.
  fs::permissions(disk.parent_path(), fs::perms::others_exec, fs::perm_options::add, error);

  // A process that gives up root this way can't take it back, so a child does it and the parent
  // keeps the rights it needs for cleaning up.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Expectations that fail in the child would be recorded only in its own memory, so results
  // travel in the exit status. Leaving through _exit keeps the child from running TearDown and
  // deleting the tree under the parent.
  if (child == 0) {
    // Each failed expectation sets one bit of the exit status.
    int faults = 0;
    // The group has to change first, because after setuid the process may no longer change it. The
    // status 255 can't be confused with test results, whose seven bits add up to 127 at most.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(255);
    {
      RigOptions options;
      options.drive_a = protected_disk;
      ConsoleRig rig(std::move(options));
      if (rig.console.OpenFile("A:\\INV.SPD")) faults |= 1;  // no creation on a protected disk
      if (fs::exists(protected_disk / "INV.SPD")) faults |= 2;
      if (!rig.console.OpenFile("A:\\INV.SCO") || Read(rig.console, 10) != " 3000     ")
        faults |= 4;
      // The file opened above is still open here, so it is the write that is refused and not a
      // missing file.
      if (Write(rig.console, " 1        ")) faults |= 8;
    }
    {
      RigOptions options;
      options.drive_a = disk;
      ConsoleRig rig(std::move(options));
      if (!rig.console.OpenFile("A:\\INV.SPD") || Read(rig.console, 10) != " 7        ")
        faults |= 16;
      if (Write(rig.console, " 1        ")) faults |= 32;
      if (!rig.console.OpenFile("A:\\INV.SCO") || !fs::exists(disk / "INV.SCO"))
        faults |= 64;  // created
    }
    ::_exit(faults);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit status to read, so this is settled before the bits are
  // looked at.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "fault bits as an ordinary user";
  EXPECT_EQ(Get("INV.SPD"), " 7        ");
}

// Two copies of the game on one drive: each loaded the score that was there when it
// started, and the one that saves last may hold the lower score.
TEST_F(DriveA, ASavedHighScoreIsNeverReplacedByALowerOne) {
  MakeDisk();
  Put("INV.SCO", " 2000     ");
  Put("INV.SPD", " 9        ");
  ConsoleRig first = Rig();
  ConsoleRig second = Rig();
  ASSERT_TRUE(first.console.OpenFile("A:\\INV.SCO"));
  ASSERT_TRUE(second.console.OpenFile("A:\\INV.SCO"));
  EXPECT_EQ(Read(first.console, 10), " 2000     ");
  EXPECT_EQ(Read(second.console, 10), " 2000     ");
  first.console.CloseFile();
  second.console.CloseFile();

  ASSERT_TRUE(first.console.OpenFile("A:\\INV.SCO"));
  EXPECT_TRUE(Write(first.console, " 4030     "));
  first.console.CloseFile();
  ASSERT_TRUE(second.console.OpenFile("A:\\INV.SCO"));
  EXPECT_TRUE(Write(second.console, " 2450     "));  // the game is told its save went through
  second.console.CloseFile();
  EXPECT_EQ(Get("INV.SCO"), " 4030     ");
  EXPECT_EQ(second.TraceLines().back().substr(second.TraceLines().back().find(' ')), " CloseFile");
  EXPECT_NE(second.trace.str().find("WriteBytes \" 2450     \" -> ok"), std::string::npos);

  ASSERT_TRUE(second.console.OpenFile("A:\\INV.SCO"));
  EXPECT_TRUE(Write(second.console, " 5000     "));
  second.console.CloseFile();
  EXPECT_EQ(Get("INV.SCO"), " 5000     ");

  // The speed is no score: the last save wins.
  ASSERT_TRUE(first.console.OpenFile("A:\\INV.SPD"));
  EXPECT_TRUE(Write(first.console, " 3        "));
  first.console.CloseFile();
  EXPECT_EQ(Get("INV.SPD"), " 3        ");
}

// The stored field and the new one are compared as the game reads them back, so a field
// the game would not take as a score (not a number, beyond 32 bits) is no reason to keep it.
TEST_F(DriveA, TheStoredScoreIsComparedAsTheGameReadsIt) {
  const struct {
    std::string stored, next;
    bool kept;
  } cases[] = {
      {" 4031     ", " 4030     ", true},
      {"\t+4031xyz", " 4030     ", true},    // blanks skipped, a sign, then anything
      {" 4030.6   ", " 4030     ", true},    // rounds to 4031
      {" 4030.4   ", " 4030     ", false},   // rounds to the same score: written
      {" 4030.5   ", " 4030     ", false},   // halfway goes to the even 4030
      {" 4031.5   ", " 4031     ", true},    // halfway to the even 4032
      {" 4031", " 4030     ", true},         // short file
      {"99999999999", " 4030     ", false},  // beyond 32 bits: the game took 2000
      {"-99999    ", " 2000     ", false},
      {"score     ", " 2000     ", false},
      {"", " 2000     ", false},
      {" 2000     ", " 2000     ", false},
      {" 2147483647", "-2147483648", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("stored \"" + c.stored + "\", saving \"" + c.next + "\"");
    fs::remove_all(disk);
    MakeDisk();
    Put("INV.SCO", c.stored);
    // The table itself says what the game's reading of both fields says.
    std::array<uint8_t, 10> stored{}, next{};
    std::copy_n(c.stored.begin(), std::min<size_t>(10, c.stored.size()), stored.begin());
    std::copy_n(c.next.begin(), std::min<size_t>(10, c.next.size()), next.begin());
    const auto game_stored = RoundToInt32(ReadNumber(stored));
    const auto game_next = RoundToInt32(ReadNumber(next));
    EXPECT_EQ(game_stored && game_next && *game_stored > *game_next, c.kept)
        << "the table disagrees with the game's reading";

    ConsoleRig rig = Rig();
    ASSERT_TRUE(rig.console.OpenFile("A:\\INV.SCO"));
    EXPECT_TRUE(Write(rig.console, c.next));
    rig.console.CloseFile();
    const std::string tail = c.stored.size() > 10 ? c.stored.substr(10) : "";
    EXPECT_EQ(Get("INV.SCO"), c.kept ? c.stored : c.next.substr(0, 10) + tail);
  }
}

// A copy of the game that saves while another is in the middle of its own save waits for it,
// and so compares with what that one stored.
TEST_F(DriveA, ASaveWaitsForTheOneInProgress) {
  MakeDisk();
  Put("INV.SCO", " 2000     ");
  ConsoleRig rig = Rig();
  ASSERT_TRUE(rig.console.OpenFile("A:\\INV.SCO"));
  const int other = ::open(disk.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(::flock(other, LOCK_EX), 0);
  std::atomic<bool> saved = false;
  std::thread save([&] {
    EXPECT_TRUE(Write(rig.console, " 2450     "));
    saved = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(saved) << "the save did not wait for the lock";
  // The other copy's save, a new file put in the old one's place.
  Put("INV.SCO.new", " 4030     ");
  fs::rename(disk / "INV.SCO.new", disk / "INV.SCO");
  ::close(other);
  save.join();
  rig.console.CloseFile();
  EXPECT_EQ(Get("INV.SCO"), " 4030     ");
}

// A save cut short (here by a file size limit, as a full disk or a crash would cut it) leaves
// the old contents whole, never part old and part new, and no stray file.
TEST_F(DriveA, ASaveCutShortLeavesTheOldContentsWhole) {
  MakeDisk();
  Put("INV.SCO", " 2000     ");
  Put("INV.SPD", " 12       ");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{5, 5};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(255);
    int faults = 0;
    ConsoleRig rig = Rig();
    for (const char* path : {"A:\\INV.SCO", "A:\\INV.SPD"}) {
      if (!rig.console.OpenFile(path)) faults |= 1;
      if (Write(rig.console, " 987654321")) faults |= 2;  // it cannot have gone through
      rig.console.CloseFile();
    }
    ::_exit(faults);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "fault bits";
  EXPECT_EQ(Get("INV.SCO"), " 2000     ");
  EXPECT_EQ(Get("INV.SPD"), " 12       ");
  EXPECT_EQ(std::distance(fs::directory_iterator(disk), fs::directory_iterator()), 2)
      << "a save left something behind";
}

TEST_F(DriveA, ASavedFileKeepsItsModeAndOwner) {
  MakeDisk();
  for (const fs::perms mode :
       {fs::perms(0640), fs::perms(0604), fs::perms(0660), fs::perms(0600)}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(mode)));
    Put("INV.SPD", " 5        ");
    fs::permissions(disk / "INV.SPD", mode);
    const bool root = ::geteuid() == 0;
    if (root) {
      ASSERT_EQ(::chown((disk / "INV.SPD").c_str(), 65534, 65534), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat((disk / "INV.SPD").c_str(), &before), 0);
    {
      ConsoleRig rig = Rig();
      ASSERT_TRUE(rig.console.OpenFile("A:\\INV.SPD"));
      EXPECT_TRUE(Write(rig.console, " 6        "));
      rig.console.CloseFile();
    }
    EXPECT_EQ(Get("INV.SPD"), " 6        ");
    struct stat after {};
    ASSERT_EQ(::stat((disk / "INV.SPD").c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    fs::remove(disk / "INV.SPD");
  }
}

}  // namespace
}  // namespace gulborin
