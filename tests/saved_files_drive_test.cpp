// Start-up and Shutdown against a real directory standing for drive A:: what loads, what
// is created and what is saved in every situation of the disk and its two files.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/saved_files.h"
#include "shell/start_up.h"
#include "shell_fixture.h"

namespace gulborin {
namespace {

using testing::MakeReadOnly;
using testing::ReadFile;
using testing::Rig;
using testing::TempDir;
using testing::WriteFile;

// Runs StartUp, SaveHiScore and Shutdown on a Rig whose drive is a temporary directory, then
// compares the bytes left on disk, the values in Game and the traced console operations. The two
// files are put in place, or left out, before StartUp reads them. HiScore reaches INV.SCO through
// SaveHiScore, while Shutdown writes Speed to INV.SPD and then ends the program, which is why it
// is called inside Rig::Ends.
struct Drive {
  TempDir dir;
  std::filesystem::path sco() const { return dir.path() / "INV.SCO"; }
  std::filesystem::path spd() const { return dir.path() / "INV.SPD"; }
};

// A speed of zero or less becomes 5, but that is decided before rounding: " 0" gives 5, while "
// 0.4" is above zero and then rounds to 0. Halves go to the even neighbour, so " 0.5" gives 0 and
// "2.5" gives 2.
TEST(SavedFiles, StoredValuesGiveHiScoreAndSpeed) {
  const std::optional<std::string> missing;
  const struct {
    // No value means the file is absent, an empty string that it exists without bytes; both must
    // give the defaults.
    std::optional<std::string> sco, spd;
    int32_t hi_score, speed;
  } cases[] = {
      {missing, missing, 2000, 5},
      {"", "", 2000, 5},
      {"not a num", "x5", 2000, 5},
      {" 2000     ", " 1        ", 2000, 1},
      {" 1999     ", " 0        ", 2000, 5},
      {" 2001     ", "-3        ", 2001, 5},
      {" 123456789", " 0.4", 123456789, 0},
      {"-5000", " 0.5", 2000, 0},
      {"2500.5", " 0.6", 2500, 1},
      {"\t\n3000,9", "2.5", 3000, 2},
      {"9999999999", "9999999999", 2000, 1},  // beyond 32 bits: HiScore's floor, Speed's 1
      {" 42", " 7        and more", 2000, 7},
  };
  for (const auto& c : cases) {
    Drive drive;
    if (c.sco) WriteFile(drive.sco(), *c.sco);
    if (c.spd) WriteFile(drive.spd(), *c.spd);
    Rig rig(drive.dir.path());
    StartUp(rig.console, rig.game);
    EXPECT_EQ(rig.game.HiScore, c.hi_score) << c.sco.value_or("(missing)");
    EXPECT_EQ(rig.game.Speed, c.speed) << c.spd.value_or("(missing)");
    // The trap is set again for each file, so StartUp must have cleared it on return even when a
    // file was missing.
    EXPECT_FALSE(rig.console.ErrorTrapSet());
  }
}

TEST(SavedFiles, FirstRunCreatesBothFilesEmptyAndShutdownSavesSpeed) {
  Drive drive;
  Rig rig(drive.dir.path());
  StartUp(rig.console, rig.game);
  EXPECT_EQ(ReadFile(drive.sco()), "");
  EXPECT_EQ(ReadFile(drive.spd()), "");
  EXPECT_TRUE(rig.Ends([&] { Shutdown(rig.console, rig.game); }));
  EXPECT_EQ(rig.status, 0);
  // Shutdown saves the speed alone; without a call to SaveHiScore the default 2000 does not reach
  // the disk.
  EXPECT_EQ(ReadFile(drive.sco()), "");
  EXPECT_EQ(ReadFile(drive.spd()), " 5        ");
  EXPECT_TRUE(rig.UserPatternsBack());
}

TEST(SavedFiles, NoDiskGivesDefaultsAndCreatesNothing) {
  TempDir parent;
  const std::filesystem::path absent = parent.path() / "no-disk";
  Rig rig(absent);
  StartUp(rig.console, rig.game);
  EXPECT_EQ(rig.game.HiScore, 2000);
  EXPECT_EQ(rig.game.Speed, 5);
  rig.game.HiScore = 3000;
  SaveHiScore(rig.console, rig.game);
  EXPECT_TRUE(rig.Ends([&] { Shutdown(rig.console, rig.game); }));
  EXPECT_FALSE(std::filesystem::exists(absent));
  EXPECT_TRUE(rig.UserPatternsBack());
  // Both saves get as far as WriteBytes, one from SaveHiScore and one from Shutdown. The count
  // keeps the loop below from passing on an empty list.
  EXPECT_EQ(rig.Count("WriteBytes"), 2);
  for (const std::string& write : rig.Ops("WriteBytes"))
    EXPECT_NE(write.find("-> failed"), std::string::npos);
}

TEST(SavedFiles, WriteProtectedDiskLoadsButSavesNothing) {
  Drive drive;
  WriteFile(drive.sco(), " 4321     ");
  WriteFile(drive.spd(), " 9        ");
  MakeReadOnly(drive.dir.path());
  Rig rig(drive.dir.path());
  StartUp(rig.console, rig.game);
  EXPECT_EQ(rig.game.HiScore, 4321);
  EXPECT_EQ(rig.game.Speed, 9);
  rig.game.HiScore = 5000;
  rig.game.Speed = 3;
  SaveHiScore(rig.console, rig.game);
  EXPECT_TRUE(rig.Ends([&] { Shutdown(rig.console, rig.game); }));
  EXPECT_EQ(ReadFile(drive.sco()), " 4321     ");
  EXPECT_EQ(ReadFile(drive.spd()), " 9        ");
  EXPECT_EQ(rig.game.HiScore, 5000);  // the value in memory stays
}

TEST(SavedFiles, MissingFilesOnWriteProtectedDiskAreNotCreated) {
  Drive drive;
  MakeReadOnly(drive.dir.path());
  Rig rig(drive.dir.path());
  StartUp(rig.console, rig.game);
  EXPECT_EQ(rig.game.HiScore, 2000);
  EXPECT_EQ(rig.game.Speed, 5);
  EXPECT_TRUE(rig.Ends([&] { Shutdown(rig.console, rig.game); }));
  EXPECT_FALSE(std::filesystem::exists(drive.sco()));
  EXPECT_FALSE(std::filesystem::exists(drive.spd()));
}

TEST(SavedFiles, ReadOnlyFileLoadsAndItsSaveFails) {
  Drive drive;
  WriteFile(drive.spd(), " 8        ");
  // Only INV.SPD is protected; the directory stays writable, so StartUp can still create INV.SCO.
  MakeReadOnly(drive.spd());
  Rig rig(drive.dir.path());
  StartUp(rig.console, rig.game);
  EXPECT_EQ(rig.game.Speed, 8);
  rig.game.Speed = 20;
  rig.game.HiScore = 2222;
  SaveHiScore(rig.console, rig.game);  // the other file on the same disk still saves
  EXPECT_TRUE(rig.Ends([&] { Shutdown(rig.console, rig.game); }));
  EXPECT_EQ(ReadFile(drive.spd()), " 8        ");
  EXPECT_EQ(ReadFile(drive.sco()), " 2222     ");
}

// A save writes ten bytes at the start and does not truncate: " 12" with seven blanks replaces the
// old speed and TAIL stays, and of fourteen nines in INV.SCO the last four survive.
TEST(SavedFiles, SaveOverwritesTheFirstTenBytesOnly) {
  Drive drive;
  WriteFile(drive.spd(), " 7        TAIL\n");
  WriteFile(drive.sco(), "99999999999999");
  Rig rig(drive.dir.path());
  StartUp(rig.console, rig.game);
  EXPECT_EQ(rig.game.Speed, 7);
  EXPECT_EQ(rig.game.HiScore, 2000);  // its first ten bytes are beyond 32 bits
  rig.game.Speed = 12;
  rig.game.HiScore = 31000;
  SaveHiScore(rig.console, rig.game);
  EXPECT_TRUE(rig.Ends([&] { Shutdown(rig.console, rig.game); }));
  EXPECT_EQ(ReadFile(drive.spd()), " 12       TAIL\n");
  EXPECT_EQ(ReadFile(drive.sco()), " 31000    9999");
}

TEST(SavedFiles, SavedValuesComeBackInTheNextRun) {
  Drive drive;
  // Values lie above 2000, or HiScore's floor would replace them, and have at most nine digits,
  // all that fit after the sign position. The drive is shared, so later rounds also overwrite an
  // earlier value.
  for (const int32_t value : {2001, 123456789, 999999999}) {
    {
      Rig rig(drive.dir.path());
      StartUp(rig.console, rig.game);
      rig.game.HiScore = value;
      rig.game.Speed = value;
      SaveHiScore(rig.console, rig.game);
      EXPECT_TRUE(rig.Ends([&] { Shutdown(rig.console, rig.game); }));
    }
    // The first Rig is gone by now, so the values can come back only from the files.
    Rig next(drive.dir.path());
    StartUp(next.console, next.game);
    EXPECT_EQ(next.game.HiScore, value);
    EXPECT_EQ(next.game.Speed, value);
  }
}

// The order of the console operations: screen, loads under the trap, the glyph set, and
// at the end the patterns put back before the save.
TEST(SavedFiles, StartUpAndShutdownRunInOrder) {
  Drive drive;
  // INV.SCO is left out on purpose: StartUp creates it and its read yields ten zero bytes, in
  // contrast to the text read from INV.SPD.
  WriteFile(drive.spd(), " 3        ");
  Rig rig(drive.dir.path());
  StartUp(rig.console, rig.game);
  EXPECT_TRUE(rig.Ends([&] { Shutdown(rig.console, rig.game); }));
  std::vector<std::string> ops;
  for (const std::string& op : rig.Ops()) {
    std::string name = op.substr(0, op.find(' '));
    if (name == "OpenFile" || name == "ReadBytes" || name == "WriteBytes") name = op;
    // A run of 48 glyph reads or definitions counts as one entry.
    if ((name == "ReadGlyph" || name == "DefineGlyph") && !ops.empty() &&
        ops.back() == name + " x48")
      continue;
    // The suffix is added at the first call of a run, before its length is known; the counts after
    // the comparison are what prove the 48.
    if (name == "ReadGlyph" || name == "DefineGlyph") name += " x48";
    ops.push_back(name);
  }
  const std::vector<std::string> expected = {
      "SetScreen",
      "SetErrorTrap",
      "OpenFile \"A:\\\\INV.SCO\" -> ok",
      "ReadBytes 10 -> \"\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\"",
      "CloseFile",
      "SetErrorTrap",
      "OpenFile \"A:\\\\INV.SPD\" -> ok",
      "ReadBytes 10 -> \" 3        \"",
      "CloseFile",
      "ReadGlyph x48",
      "DefineGlyph x48",
      "ClearErrorTrap",
      "DefineGlyph x48",
      "SetErrorTrap",
      "OpenFile \"A:\\\\INV.SPD\" -> ok",
      "WriteBytes \" 3        \" -> ok",
      "CloseFile",
      "ClearErrorTrap",
      "EndProgram",
  };
  EXPECT_EQ(ops, expected);
  EXPECT_EQ(rig.Count("ReadGlyph"), 48);
  // 48 definitions at start-up and 48 when the patterns are put back; the ClearErrorTrap between
  // them keeps the two runs as separate entries.
  EXPECT_EQ(rig.Count("DefineGlyph"), 96);
  EXPECT_TRUE(rig.UserPatternsBack());
}

}  // namespace
}  // namespace gulborin
