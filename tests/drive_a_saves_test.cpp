// SPDX-License-Identifier: GPL-2.0-or-later
// Saves on drive A: under strain: a copy of the game stalled in its save (a slow disk, a
// stopped process) or killed in it, a drive that cannot be read or locked, a file that
// cannot be read, a huge sparse file. A stall is made real by strace delaying the saving
// process's fsync.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "console_fixture.h"
#include "shell_fixture.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::ConsoleRig;
using testing::RigOptions;
using testing::TempDir;

constexpr uid_t kNobody = 65534;

class DriveSaves : public ::testing::Test {
 public:
  void SetUp() override {
    // Open to all, so that the drive can be used as an ordinary user too.
    fs::permissions(root_.path(), fs::perms(0755));
    disk = root_.path() / "A";
    fs::create_directory(disk);
  }
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(disk / name, std::ios::binary) << bytes;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(disk / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  ConsoleRig Rig() const {
    RigOptions options;
    options.drive_a = disk;
    return ConsoleRig(std::move(options));
  }
  // One save as the game makes it: open, write the field, close.
  bool Save(std::string_view name, std::string_view field) const {
    ConsoleRig rig = Rig();
    if (!rig.console.OpenFile("A:\\" + std::string(name))) return false;
    const bool ok = rig.console.WriteBytes(
        std::span(reinterpret_cast<const uint8_t*>(field.data()), field.size()));
    rig.console.CloseFile();
    return ok;
  }
  // Everything in the drive but the game's two files.
  std::vector<std::string> Strays() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(disk)) {
      const std::string name = entry.path().filename();
      if (name != "INV.SCO" && name != "INV.SPD") names.push_back(name);
    }
    return names;
  }
  // The drive locked as a save locks it, by whoever holds the descriptor.
  int LockedDrive() const {
    const int fd = ::open(disk.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) ::flock(fd, LOCK_EX);
    return fd;
  }
  bool DriveIsLocked() const {
    const int fd = ::open(disk.c_str(), O_RDONLY | O_DIRECTORY);
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
  }

  fs::path disk;

 private:
  TempDir root_;
};

// A save of `field` in a child process whose first fsync strace delays by three seconds,
// more than a save used to wait for another's lock. The child waits for Go.
class StalledSave {
 public:
  explicit StalledSave(const std::function<bool()>& save) {
    int go[2];
    if (::pipe(go) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::close(go[1]);
      // Let a tracer that is not our parent attach where the kernel asks for that.
      ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
      char byte = 0;
      if (::read(go[0], &byte, 1) != 1) ::_exit(3);
      ::_exit(save() ? 0 : 1);
    }
    ::close(go[0]);
    go_ = go[1];
    const std::string pid = std::to_string(child_);
    tracer_ = ::fork();
    if (tracer_ == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      if (null >= 0) ::dup2(null, STDERR_FILENO);
      ::execlp("strace", "strace", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
               "inject=fsync:delay_enter=3000000:when=1", "-p", pid.c_str(), nullptr);
      ::_exit(127);
    }
  }
  ~StalledSave() {
    if (go_ >= 0) ::close(go_);
    Kill();
  }
  StalledSave(const StalledSave&) = delete;
  StalledSave& operator=(const StalledSave&) = delete;

  // Waits for strace to hold the child; the reason when it cannot.
  std::string Attached() const {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(tracer_, &status, WNOHANG) == tracer_) return "strace cannot trace here";
      std::ifstream in("/proc/" + std::to_string(child_) + "/status");
      for (std::string line; std::getline(in, line);) {
        if (line.rfind("TracerPid:", 0) == 0 && std::stoi(line.substr(10)) != 0) return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "strace did not attach";
  }
  // Starts the save and returns once it holds the drive's lock and has made its temporary
  // file (false if it never did).
  bool Go(const DriveSaves& drive) {
    if (::write(go_, "g", 1) != 1) return false;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!drive.DriveIsLocked() || drive.Strays().empty()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // The child's exit status, once it has ended.
  int Wait() {
    int status = 0;
    ::waitpid(child_, &status, 0);
    ::waitpid(tracer_, nullptr, 0);
    child_ = tracer_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void Kill() {
    if (child_ > 0) ::kill(child_, SIGKILL);
    if (child_ > 0 || tracer_ > 0) Wait();
  }

 private:
  pid_t child_ = -1;
  pid_t tracer_ = -1;
  int go_ = -1;
};

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// Two copies of the game save their high scores while one of them stalls in its save. The
// other waits for it (or, taking no lock, stores meanwhile): the higher score stays.
TEST_F(DriveSaves, AStalledSaveNeverLetsALowerScoreWin) {
  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  const struct {
    const char* name;
    std::string stalled;
    std::function<bool(DriveSaves&)> other;
  } cases[] = {
      {"the lower copy stalls, the higher one saves", " 2450     ",
       [](DriveSaves& d) { return d.Save("INV.SCO", " 4030     "); }},
      {"the higher copy stalls, the lower one saves", " 4030     ",
       [](DriveSaves& d) { return d.Save("INV.SCO", " 2450     "); }},
      {"the lower copy stalls, a copy that takes no lock stores a higher score", " 2450     ",
       [](DriveSaves& d) {
         d.Put("INV.SCO.new", " 4030     ");
         fs::rename(d.disk / "INV.SCO.new", d.disk / "INV.SCO");
         return true;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("INV.SCO", " 2000     ");
    StalledSave stalled([&] { return Save("INV.SCO", c.stalled); });
    const std::string why = stalled.Attached();
    if (!why.empty()) GTEST_SKIP() << why;
    ASSERT_TRUE(stalled.Go(*this)) << "the stalled save never took the drive's lock";
    EXPECT_TRUE(c.other(*this));
    EXPECT_EQ(stalled.Wait(), 0) << "the stalled save failed";
    EXPECT_EQ(Get("INV.SCO"), " 4030     ");
    EXPECT_EQ(Strays(), std::vector<std::string>{});
  }
}

// A copy that holds the lock and never lets go (stopped in its save) does not hang the
// game: the save fails after a while, the stored file as it was, as on a write-protected disk.
TEST_F(DriveSaves, ALockHeldForGoodFailsTheSaveAndKeepsTheFile) {
  Put("INV.SCO", " 2000     ");
  const int holder = LockedDrive();
  ASSERT_GE(holder, 0);
  ConsoleRig rig = Rig();
  ASSERT_TRUE(rig.console.OpenFile("A:\\INV.SCO"));
  std::atomic<bool> done = false;
  bool ok = true;
  std::thread save([&] {
    const std::string_view field = " 4030     ";
    ok = rig.console.WriteBytes(
        std::span(reinterpret_cast<const uint8_t*>(field.data()), field.size()));
    done = true;
  });
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!done && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(done) << "the save hung on the lock";
  EXPECT_EQ(Get("INV.SCO"), " 2000     ") << "the save went on without the lock";
  ::close(holder);  // an endless wait ends here, so that the test can end
  save.join();
  rig.console.CloseFile();
  EXPECT_FALSE(ok);
  EXPECT_NE(rig.trace.str().find("WriteBytes \" 4030     \" -> failed"), std::string::npos);
  EXPECT_EQ(Strays(), std::vector<std::string>{});
}

// A copy killed in its save leaves its temporary file; the next copy to open the drive
// removes it, but no temporary of a save still in progress, and nothing else.
TEST_F(DriveSaves, TheTemporaryOfAKilledSaveIsRemovedAtTheNextOpen) {
  const struct {
    std::string name;
    bool stale;  // a temporary no one holds
  } entries[] = {
      {".INV.SCO.a1B2c3", true},   {".INV.SPD.XXXXXX", true},  {".INV.SCO.ab12", false},
      {".INV.SCO.a1B2c3d", false}, {"INV.SCO.a1B2c3", false},  {".INV.SCO.a1-2c3", false},
      {".OTHER.a1B2c3", false},    {".INV.SCO_a1B2c3", false},
  };
  for (const bool drive_locked : {true, false}) {
    SCOPED_TRACE(drive_locked ? "while a save holds the drive" : "with the drive free");
    for (const auto& e : entries) Put(e.name, "part of a save");
    Put(".INV.SPD.h0lder", "a save in progress");
    const int held = ::open((disk / ".INV.SPD.h0lder").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    fs::create_directory(disk / ".INV.SCO.d1rect");
    const int drive = drive_locked ? LockedDrive() : -1;
    {
      ConsoleRig rig = Rig();
      EXPECT_TRUE(rig.console.OpenFile("A:\\INV.SCO"));
    }
    for (const auto& e : entries) {
      EXPECT_EQ(fs::exists(disk / e.name), drive_locked || !e.stale) << e.name;
    }
    EXPECT_TRUE(fs::exists(disk / ".INV.SPD.h0lder"));
    EXPECT_TRUE(fs::is_directory(disk / ".INV.SCO.d1rect"));
    ::close(held);
    if (drive >= 0) ::close(drive);
    for (const auto& e : entries) fs::remove(disk / e.name);
    fs::remove(disk / ".INV.SPD.h0lder");
    fs::remove(disk / ".INV.SCO.d1rect");
  }

  if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
  Put("INV.SCO", " 2000     ");
  StalledSave stalled([&] { return Save("INV.SCO", " 4030     "); });
  const std::string why = stalled.Attached();
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_TRUE(stalled.Go(*this));
  stalled.Kill();
  ASSERT_EQ(Strays().size(), 1u) << "the killed save left no temporary";
  ConsoleRig rig = Rig();
  EXPECT_TRUE(rig.console.OpenFile("A:\\INV.SPD"));
  EXPECT_EQ(Strays(), std::vector<std::string>{});
  EXPECT_EQ(Get("INV.SCO"), " 2000     ");
}

// As an ordinary user (root passes the permission checks): a drive that may be written
// but not read, and a high score file that may be written but not read.
TEST_F(DriveSaves, DrivesAndFilesThatCannotBeReadAsAnOrdinaryUser) {
  const struct {
    const char* name;
    fs::perms drive_mode, file_mode;
    std::string stored, read, saved, after;
  } cases[] = {
      // Opened by name, never listed: it saves, and keeps a higher score too.
      {"a drive that cannot be read, a higher score", fs::perms(0333), fs::perms(0644),
       " 2000     ", " 2000     ", " 4030     ", " 4030     "},
      {"a drive that cannot be read, a lower score", fs::perms(0333), fs::perms(0644), " 4030     ",
       " 4030     ", " 2000     ", " 4030     "},
      // The game knows nothing of modes: its field is written in place, unread.
      {"a high score file that cannot be read", fs::perms(0755), fs::perms(0200), " 9000     ",
       "failed", " 4030     ", " 4030     "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Put("INV.SCO", c.stored);
    fs::remove(disk / "INV.SPD");
    fs::permissions(disk / "INV.SCO", c.file_mode);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(disk.c_str(), kNobody, kNobody), 0);
      ASSERT_EQ(::chown((disk / "INV.SCO").c_str(), kNobody, kNobody), 0);
    }
    fs::permissions(disk, c.drive_mode);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each failed expectation sets one bit of the exit status.
      if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(255);
      int faults = 0;
      ConsoleRig rig = Rig();
      std::string field(10, '?');
      if (!rig.console.OpenFile("A:\\INV.SCO")) faults |= 1;
      if (!rig.console.ReadBytes(std::span(reinterpret_cast<uint8_t*>(field.data()), 10))) {
        field = "failed";
      }
      if (field != c.read) faults |= 2;
      rig.console.CloseFile();
      if (!Save("INV.SCO", c.saved)) faults |= 4;
      if (!Save("INV.SPD", " 5        ")) faults |= 8;
      ::_exit(faults);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "fault bits";
    fs::permissions(disk, fs::perms(0755));
    fs::permissions(disk / "INV.SCO", fs::perms(0644));
    EXPECT_EQ(Get("INV.SCO"), c.after);
    EXPECT_EQ(Get("INV.SPD"), " 5        ");
    EXPECT_EQ(Strays(), std::vector<std::string>{});
  }
}

// A file far larger than the game's field: a save writes the field and keeps the rest, in a
// time and memory that do not grow with the file, and a huge sparse file stays sparse.
TEST_F(DriveSaves, ALargeFileKeepsItsTailAndAHugeOneIsNotCopied) {
  constexpr off_t kMiB = 1 << 20;
  const struct {
    off_t size;
    std::string stored, saved, after;
    bool replaced;  // through a new file, as every save of the game's own files
  } cases[] = {
      {16, " 2000     ", " 4030     ", " 4030     ", true},
      {kMiB, " 2000     ", " 4030     ", " 4030     ", true},
      {kMiB + 1, " 2000     ", " 4030     ", " 4030     ", false},
      {256 * kMiB, " 2000     ", " 4030     ", " 4030     ", false},
      {256 * kMiB, " 9000     ", " 4030     ", " 9000     ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes holding \"" + c.stored + "\"");
    Put("INV.SCO", c.stored);
    fs::resize_file(disk / "INV.SCO", static_cast<uintmax_t>(c.size));
    {
      std::fstream end(disk / "INV.SCO", std::ios::in | std::ios::out | std::ios::binary);
      end.seekp(c.size - 1);
      end.put('!');
    }
    struct stat before {};
    ASSERT_EQ(::stat((disk / "INV.SCO").c_str(), &before), 0);
    EXPECT_TRUE(Save("INV.SCO", c.saved));
    struct stat after {};
    ASSERT_EQ(::stat((disk / "INV.SCO").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
    EXPECT_EQ(after.st_size, c.size);
    EXPECT_LE(after.st_blocks, before.st_blocks + 2 * kMiB / 512) << "the holes were filled";
    std::ifstream in(disk / "INV.SCO", std::ios::binary);
    std::string head(10, '\0');
    in.read(head.data(), 10);
    EXPECT_EQ(head.substr(0, 10), c.after.substr(0, 10));
    in.seekg(c.size - 1);
    EXPECT_EQ(in.get(), '!');
    EXPECT_EQ(Strays(), std::vector<std::string>{});
    fs::remove(disk / "INV.SCO");
  }
}

}  // namespace
}  // namespace gulborin
