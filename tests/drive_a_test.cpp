// Drive A: on a host directory: the DOS paths the game knows, the opening rule, and the
// disk's states (no disk, write-protected, read-only file) made real even for root.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "console_rig.h"
#include "hang_guard.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using testing::ConsoleRig;
using testing::RigOptions;

// Gives each test a temporary host directory to act as drive A:, works on it through the console's
// file calls, and then looks at the host files themselves. SetUp creates only the parent
// directory, so a test has no disk until it calls MakeDisk, which must come before Put. Rig then
// points a console at the directory, and Read and Write pass strings as raw bytes. TearDown
// restores write permission before deleting. The last test repeats the protected cases in a child
// process that has given up root.
class DriveA : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep test processes that run side by side out of each
    // other's directories.
    root_ = fs::temp_directory_path() /
            ("gulborin-drive-a-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    disk = root_ / "A";
  }
  void TearDown() override {
    std::error_code error;
    // Entries can't be deleted from a directory without write permission, so it is given back
    // first. The error code absorbs the case where the test never made the disk.
    fs::permissions(disk, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(root_, error);
  }
  void MakeDisk() { fs::create_directory(disk); }
  void Put(const std::string& name, const std::string& bytes) {
    // The stream is a temporary, so it is closed and its bytes are written out by the end of this
    // statement.
    std::ofstream(disk / name, std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) {
    std::ifstream in(disk / name, std::ios::binary);
    // Stream-buffer iterators copy every byte, blanks included. A file that can't be opened gives
    // an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  ConsoleRig Rig() {
    RigOptions options;
    options.drive_a = disk;
    return ConsoleRig(std::move(options));
  }
  static std::string Read(Console& console, size_t n, bool* ok = nullptr) {
    // Filled with question marks so that bytes ReadBytes fails to set differ from the zeros it
    // must supply past the end of a file.
    std::string field(n, '?');
    const bool read = console.ReadBytes(std::span(reinterpret_cast<uint8_t*>(field.data()), n));
    if (ok) *ok = read;
    // Returns the word failed in place of data, so a test can compare content and failure in one
    // expectation.
    return read ? field : "failed";
  }
  static bool Write(Console& console, std::string_view bytes) {
    return console.WriteBytes(
        std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }

  fs::path disk;

 private:
  // Parent of the disk, so that the disk itself can be missing and one removal still cleans up
  // everything.
  fs::path root_;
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
  // Fifteen bytes: two reads of 4 leave 7, so the read of 10 returns those and three zeros and
  // still counts as a success.
  Put("INV.SCO", " 12345678901234");
  ConsoleRig rig = Rig();
  ASSERT_TRUE(rig.console.OpenFile("A:\\INV.SCO"));
  EXPECT_EQ(Read(rig.console, 4), " 123");
  EXPECT_EQ(Read(rig.console, 4), "4567");
  EXPECT_EQ(Read(rig.console, 10), std::string("8901234\0\0\0", 10));  // short read zero-filled
  rig.console.CloseFile();
  ASSERT_TRUE(rig.console.OpenFile("A:\\INV.SCO"));
  EXPECT_TRUE(Write(rig.console, " 2000     "));
  rig.console.CloseFile();
  // The ten bytes written replace the first ten; the last five, 01234, stay because opening does
  // not cut the file short.
  EXPECT_EQ(Get("INV.SCO"), " 2000     01234");
  EXPECT_EQ(Read(rig.console, 1), "failed");  // closed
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
  fs::create_directory(disk / "INV.SCO");
  // A plain open of a FIFO waits until another process opens the other end, so the console has to
  // refuse it without blocking.
  ASSERT_EQ(::mkfifo((disk / "INV.SPD").c_str(), 0666), 0);
  ConsoleRig rig = Rig();
  {
    const testing::HangGuard guard("opening a FIFO with no writer");
    EXPECT_FALSE(rig.console.OpenFile("A:\\INV.SCO"));
    EXPECT_FALSE(rig.console.OpenFile("A:\\INV.SPD"));
  }
  EXPECT_EQ(Read(rig.console, 10), "failed");
  EXPECT_TRUE(fs::is_directory(disk / "INV.SCO"));
  EXPECT_TRUE(fs::is_fifo(disk / "INV.SPD"));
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

}  // namespace
}  // namespace gulborin
