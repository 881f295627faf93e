// SPDX-License-Identifier: GPL-2.0-or-later
// Drive A: going wrong while the game runs: the disk taken away, write-protected, a saved
// file turned read-only or replaced by a directory or a FIFO, a disk mounted read-only, a
// full disk. Whatever happens, the game goes on as the saved-file rules say (a failed step
// is passed over without a word), keeps its values in memory and never hangs. Each case
// runs in a child process with a time limit, so that a hang fails the case instead of the
// whole suite.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "shell/game_over.h"
#include "shell/start_up.h"
#include "shell_fixture.h"

namespace gulborin {
namespace {

using testing::ReadFile;
using testing::Rig;
using testing::TempDir;
using testing::WriteFile;

// Far beyond what a case needs, stretched for the sanitizers: only a hang reaches it.
constexpr auto kTimeLimit = std::chrono::seconds(20 * GULBORIN_TIME_SCALE);

// Runs `body` in a child process; its result is the child's message (empty: all held), or
// a message of its own when the child crashed or did not finish within the time limit.
std::string RunBounded(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t pid = ::fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string message = body();
    if (::write(pipe_fds[1], message.data(), message.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ::close(pipe_fds[0]);
      return "the game hung";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string message;
  char buffer[512];
  ssize_t n = 0;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) message.append(buffer, n);
  ::close(pipe_fds[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the game crashed: " + message;
  return message;
}

std::string Quote(const std::optional<std::string>& bytes) {
  return bytes ? "\"" + *bytes + "\"" : std::string("(missing)");
}

// A run with a new high score: start-up on INV.SCO " 2500" and INV.SPD " 7", then
// `change` to the drive, then a game over with Score 3000 (which saves HiScore), then the
// program's end with Speed 8 (which saves Speed). Checks that the values in memory are
// those of the run whatever the drive did, and that the program ended through Shutdown.
std::string RunWithChange(const std::filesystem::path& drive,
                          const std::function<void(const std::filesystem::path&)>& change) {
  Rig rig(drive);
  StartUp(rig.console, rig.game);
  if (rig.game.HiScore != 2500 || rig.game.Speed != 7) {
    return "start-up loaded HiScore " + std::to_string(rig.game.HiScore) + " and Speed " +
           std::to_string(rig.game.Speed);
  }
  change(drive);
  rig.game.Score = 3000;
  rig.game.GameState = kCannonDestroyed;
  if (rig.Ends([&] { GameOverSequence(rig.console, rig.game); })) {
    return "the game-over sequence ended the program";
  }
  if (rig.game.HiScore != 3000) return "the new HiScore was lost with its save";
  rig.game.Speed = 8;
  if (!rig.Ends([&] { Shutdown(rig.console, rig.game); })) return "Shutdown did not end";
  if (rig.game.Speed != 8 || rig.game.HiScore != 3000) return "a value changed in the saves";
  if (rig.console.ErrorTrapSet()) return "the error trap was left set";
  return {};
}

constexpr std::string_view kSavedScore = " 3000     ";
constexpr std::string_view kSavedSpeed = " 8        ";

TEST(DriveFaults, ChangesDuringARunLoseOnlyTheSavesTheyPrevent) {
  enum class Kind { File, Directory, Fifo, Link };
  struct Expect {
    Kind kind;
    std::optional<std::string> bytes;
  };
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path&)> change;
    Expect sco, spd;
    bool moved = false;  // the drive's directory went elsewhere: look there
  } cases[] = {
      {"the disk is taken out",
       [](const std::filesystem::path& d) { std::filesystem::rename(d, d.string() + ".out"); },
       {Kind::File, " 2500"},
       {Kind::File, " 7"},
       true},
      {"the disk is write-protected",
       [](const std::filesystem::path& d) { ::chmod(d.c_str(), 0555); },
       {Kind::File, " 2500"},
       {Kind::File, " 7"}},
      {"INV.SPD turns read-only",
       [](const std::filesystem::path& d) { ::chmod((d / "INV.SPD").c_str(), 0444); },
       {Kind::File, std::string(kSavedScore)},
       {Kind::File, " 7"}},
      {"INV.SCO turns read-only",
       [](const std::filesystem::path& d) { ::chmod((d / "INV.SCO").c_str(), 0444); },
       {Kind::File, " 2500"},
       {Kind::File, std::string(kSavedSpeed)}},
      {"INV.SPD becomes a directory",
       [](const std::filesystem::path& d) {
         std::filesystem::remove(d / "INV.SPD");
         std::filesystem::create_directory(d / "INV.SPD");
       },
       {Kind::File, std::string(kSavedScore)},
       {Kind::Directory, {}}},
      {"INV.SCO becomes a FIFO",
       [](const std::filesystem::path& d) {
         std::filesystem::remove(d / "INV.SCO");
         ::mkfifo((d / "INV.SCO").c_str(), 0666);
       },
       {Kind::Fifo, {}},
       {Kind::File, std::string(kSavedSpeed)}},
      {"INV.SPD becomes a FIFO",
       [](const std::filesystem::path& d) {
         std::filesystem::remove(d / "INV.SPD");
         ::mkfifo((d / "INV.SPD").c_str(), 0666);
       },
       {Kind::File, std::string(kSavedScore)},
       {Kind::Fifo, {}}},
      {"INV.SCO becomes a link to another file",
       [](const std::filesystem::path& d) {
         std::filesystem::remove(d / "INV.SCO");
         std::filesystem::create_symlink(d.parent_path() / "victim.txt", d / "INV.SCO");
       },
       {Kind::Link, {}},
       {Kind::File, std::string(kSavedSpeed)}},
      {"both files are deleted",
       [](const std::filesystem::path& d) {
         std::filesystem::remove(d / "INV.SCO");
         std::filesystem::remove(d / "INV.SPD");
       },
       {Kind::File, std::string(kSavedScore)},
       {Kind::File, std::string(kSavedSpeed)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const std::filesystem::path drive = root.path() / "A";
    std::filesystem::create_directory(drive);
    WriteFile(drive / "INV.SCO", " 2500");
    WriteFile(drive / "INV.SPD", " 7");
    WriteFile(root.path() / "victim.txt", "not the game's");
    EXPECT_EQ(RunBounded([&] { return RunWithChange(drive, c.change); }), "");

    const std::filesystem::path seen =
        c.moved ? std::filesystem::path(drive.string() + ".out") : drive;
    if (c.moved) {
      EXPECT_FALSE(std::filesystem::exists(drive)) << "the missing disk was made";
    }
    const std::pair<const char*, const Expect*> files[] = {{"INV.SCO", &c.sco},
                                                           {"INV.SPD", &c.spd}};
    for (const auto& [name, expect] : files) {
      const std::filesystem::path path = seen / name;
      struct stat st {};
      const bool exists = ::lstat(path.c_str(), &st) == 0;
      switch (expect->kind) {
        case Kind::File:
          ASSERT_TRUE(exists && S_ISREG(st.st_mode)) << name;
          EXPECT_EQ(Quote(ReadFile(path)), Quote(expect->bytes)) << name;
          break;
        case Kind::Directory:
          EXPECT_TRUE(exists && S_ISDIR(st.st_mode)) << name;
          break;
        case Kind::Fifo:
          EXPECT_TRUE(exists && S_ISFIFO(st.st_mode)) << name;
          break;
        case Kind::Link:
          EXPECT_TRUE(exists && S_ISLNK(st.st_mode)) << name;
          break;
      }
    }
    EXPECT_EQ(Quote(ReadFile(root.path() / "victim.txt")), Quote("not the game's"));
    ::chmod(drive.c_str(), 0755);
    std::filesystem::rename(seen, drive);
  }
}

// A small RAM disk mounted for one test, or the reason it cannot be.
class SmallDisk {
 public:
  SmallDisk() {
    if (::geteuid() != 0) {
      why_ = "mounting a small disk needs root";
      return;
    }
    if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=16k,mode=0755") != 0) {
      why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool ok() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return dir_.path(); }
  // Fills the disk to the last byte.
  void Fill() const {
    const std::string block(1024, 'x');
    const int fd = ::open((path() / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
  }
  bool RemountReadOnly() const {
    return ::mount("tmpfs", path().c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=16k") == 0;
  }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

TEST(DriveFaults, AFullOrReadOnlyMountedDiskKeepsItsFilesAndTheGameItsValues) {
  const struct {
    const char* name;
    std::function<void(const SmallDisk&)> change;
    std::string sco, spd;
  } cases[] = {
      // The files emptied, then the disk filled to the last byte: neither save finds room
      // for its 10 bytes.
      {"the disk fills up",
       [](const SmallDisk& disk) {
         std::filesystem::resize_file(disk.path() / "INV.SCO", 0);
         std::filesystem::resize_file(disk.path() / "INV.SPD", 0);
         disk.Fill();
       },
       "", ""},
      {"the disk is mounted read-only",
       [](const SmallDisk& disk) {
         if (!disk.RemountReadOnly()) std::abort();
       },
       " 2500", " 7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SmallDisk disk;
    if (!disk.ok()) GTEST_SKIP() << disk.why();
    WriteFile(disk.path() / "INV.SCO", " 2500");
    WriteFile(disk.path() / "INV.SPD", " 7");
    EXPECT_EQ(RunBounded([&] {
                return RunWithChange(disk.path(),
                                     [&](const std::filesystem::path&) { c.change(disk); });
              }),
              "");
    EXPECT_EQ(Quote(ReadFile(disk.path() / "INV.SCO")), Quote(c.sco));
    EXPECT_EQ(Quote(ReadFile(disk.path() / "INV.SPD")), Quote(c.spd));
  }
}

}  // namespace
}  // namespace gulborin
