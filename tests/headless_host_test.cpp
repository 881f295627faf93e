// SPDX-License-Identifier: GPL-2.0-or-later
// The headless host in the test process: screen dumps, snapshots at their times, and the
// run's limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/formats/screen_dump.h"
#include "console/machine/shift_jis.h"
#include "console_fixture.h"
#include "temp_dir.h"

namespace gulborin {
namespace {

using testing::ConsoleRig;
using testing::RigOptions;
using testing::TypeAt;

// Compares what a headless run leaves behind with exact text and file names. A screen dump is cut
// into lines and checked row by row; the host tests drive a console through key reads, pauses and
// printing, then look at the streams or files the host was given. The clock moves with the
// console's calls, and two reads with no key waiting take it to 3 ms. A snap is held until the
// clock has passed its time, or until Finish, so that what is printed at that very moment still
// shows.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The caller counts cells, not bytes: in "AB あ{7621}{" the kana and the glyph fill two cells each,
// which makes 8, though the string is longer. More than kColumns cells would wrap the unsigned
// subtraction round.
std::string Padded(const std::string& start, size_t cells_used) {
  return start + std::string(kColumns - cells_used, ' ');
}

// The dump has 25 lines of text, then 25 lines of colours, so screen row r is at lines[r - 1] and
// its colours at lines[r + 24].
TEST(ScreenDump, ShowsEachCellAsTheContractSays) {
  ConsoleRig rig;
  Console& c = rig.console;
  c.ClearScreen();
  c.SetColour(7);
  c.Locate(1, 1);
  c.PrintText("AB " + Sjis("あ") + Glyph(0x7621) + "{");
  // Colours are dumped as one character, the letters going on after 9: 10 is a, 4 + 16 = 20 is k
  // and 31 is v.
  c.SetColour(4 + 16);
  c.Locate(2, 79);
  c.PrintText(Sjis("い"));  // columns 79 and 80
  c.SetColour(31);
  c.Locate(3, 1);
  c.PrintText(Sjis("あ") + Glyph(0x7622));
  c.Locate(3, 2);
  c.PrintText("x");  // leaves the left half of あ alone
  c.Locate(3, 3);
  c.PrintText("y");  // and the right half of the glyph
  c.SetColour(10);
  c.Locate(4, 5);
  c.PrintText(Sjis("ｱ"));

  const std::vector<std::string> lines = Lines(DumpScreen(c));
  // An assertion, since the indexing below would run past the end of a shorter dump.
  ASSERT_EQ(lines.size(), 50u);
  EXPECT_EQ(lines[0], Padded("AB あ{7621}{", 8));
  EXPECT_EQ(lines[1], std::string(78, ' ') + "い");
  // A full-width character that has lost one half is shown by its JIS code, with < for a left half
  // that remains and > for a right half.
  EXPECT_EQ(lines[2], Padded("{<2422}xy{>7622}", 4));
  EXPECT_EQ(lines[3], Padded("    ｱ", 5));
  EXPECT_EQ(lines[4], std::string(80, ' '));
  // The third cell holds a printed space and still has its colour, while the dots stand for cells
  // not printed on since the clear.
  EXPECT_EQ(lines[25], "77777777" + std::string(72, '.'));
  EXPECT_EQ(lines[26], std::string(78, '.') + "kk");
  EXPECT_EQ(lines[27], "vvvv" + std::string(76, '.'));
  EXPECT_EQ(lines[28], "....a" + std::string(75, '.'));
  EXPECT_EQ(lines[49], std::string(80, '.'));
}

// The heading is one line above the 50 of the dump, hence 51 to a block in the tests below.
TEST(ScreenDump, BlocksAreHeadedByTheirTimeInMilliseconds) {
  ConsoleRig rig;
  const std::string block = DumpScreenBlock(rig.console, 1500);
  EXPECT_EQ(block.substr(0, 6), "@ 1.5\n");
  EXPECT_EQ(Lines(block).size(), 51u);
}

TEST(HeadlessHost, SnapshotsShowEveryOperationStampedAtOrBeforeTheirTime) {
  std::ostringstream screen;
  std::ostringstream messages;
  RigOptions options;
  options.host.snap_us = {1'000'000, 3000, 500, 3000};  // any order, a repeat taken once
  options.host.screen = &screen;
  options.host.messages = &messages;
  ConsoleRig rig(std::move(options));
  Console& c = rig.console;
  c.PrintText("A");
  c.ReadKey();  // passes 0.5 ms
  c.PrintText("B");
  c.ReadKey();       // reaches 3 ms exactly
  c.PrintText("C");  // stamped 3 ms, so in the snap at 3 ms
  c.Pause(2);        // passes 1000 ms
  EXPECT_EQ(messages.str(), "");
  const std::vector<std::string> lines = Lines(screen.str());
  ASSERT_EQ(lines.size(), 3u * 51u);
  EXPECT_EQ(lines[0], "@ 0.5");
  EXPECT_EQ(lines[1].substr(0, 2), "A ");
  EXPECT_EQ(lines[51], "@ 3");
  EXPECT_EQ(lines[52].substr(0, 4), "ABC ");
  EXPECT_EQ(lines[102], "@ 1000");
  EXPECT_EQ(lines[103].substr(0, 4), "ABC ");
}

TEST(HeadlessHost, FinishTakesTheSnapsAtTheEndAndTellsOfThoseNeverReached) {
  std::ostringstream screen;
  std::ostringstream messages;
  HeadlessOptions options;
  // The second read passes 1.5 ms and takes that snap. The clock then stands at 3 ms, so the
  // second snap waits for Finish, and the third is beyond the end of the run.
  options.snap_us = {1500, 3000, 5'000'000};
  options.screen = &screen;
  options.messages = &messages;
  HeadlessHost host(std::move(options));
  Console console(host, ConsoleConfig{});
  console.ReadKey();
  console.ReadKey();
  console.PrintText("E");  // the run ends at 3 ms, after this
  host.Finish(console);
  // A second call must add neither a block nor a message; the exact line count and message text
  // below would show either.
  host.Finish(console);  // told once
  EXPECT_EQ(host.SnapsTaken(), 2u);
  const std::vector<std::string> lines = Lines(screen.str());
  ASSERT_EQ(lines.size(), 2u * 51u);
  EXPECT_EQ(lines[51], "@ 3");
  EXPECT_EQ(lines[52].substr(0, 2), "E ");
  EXPECT_EQ(messages.str(), "gulborin: snap at 5000 ms not reached: the run ended at 3 ms\n");
  EXPECT_FALSE(host.OutputFailed());
}

TEST(HeadlessHost, TheRunStopsAtItsLimitWithKeysAndSnapsDueByThenApplied) {
  std::ostringstream screen;
  HeadlessOptions options;
  options.until_us = 5000;
  options.snap_us = {5000};
  options.screen = &screen;
  // One key falls on the limit and the other a microsecond after it, to show that the limit itself
  // still belongs to the run.
  options.events = {TypeAt(5000, 'k'), TypeAt(5001, 'l')};
  HeadlessHost host(std::move(options));
  Console console(host, ConsoleConfig{});
  console.CountDelay(5000);  // reaching the limit is not passing it
  EXPECT_EQ(console.Now(), 5000);
  try {
    console.ReadKey();
    // FAIL records the failure and returns from the test without throwing, so the handler below
    // cannot hide it.
    FAIL() << "the run went past its limit";
  } catch (const RunStopped& stopped) {
    EXPECT_EQ(stopped.at_us, 5000);
  }
  EXPECT_EQ(host.SnapsTaken(), 0u);  // the clock stands at the limit, not past it
  host.Finish(console);
  // Finish has delivered the key due at 5000 us. The next Take finds the queue empty because the
  // key at 5001 us is past the limit.
  EXPECT_EQ(console.Keys().Take(), 'k');
  EXPECT_EQ(console.Keys().Take(), kNoKey);
  EXPECT_EQ(host.SnapsTaken(), 1u);
  EXPECT_EQ(Lines(screen.str()).front(), "@ 5");
}

TEST(HeadlessHost, AKeyBeforeTheLimitStillEndsAPauseNormally) {
  HeadlessOptions options;
  options.until_us = 10'000;
  options.events = {TypeAt(4000, 'k')};
  HeadlessHost host(std::move(options));
  Console console(host, ConsoleConfig{});
  EXPECT_NO_THROW(console.Pause(5));
  EXPECT_EQ(console.Now(), 4000);
  // The key ended the pause without being used up, so this read still gets it.
  EXPECT_EQ(console.ReadKey(), 'k');
  // With no key left to end it, the same pause now runs into the limit at 10 ms.
  EXPECT_THROW(console.Pause(5), RunStopped);
}

TEST(HeadlessHost, PngSnapshotsAreWrittenIntoTheirDirectory) {
  const testing::TempDir temp("png");
  const std::filesystem::path dir = temp.path();
  HeadlessOptions options;
  options.snap_us = {1500, 2'000'000};
  options.png_dir = dir;
  HeadlessHost host(std::move(options));
  ConsoleConfig config;
  config.initial_user_glyph = HeadlessUserGlyph;
  Console console(host, std::move(config));
  console.PrintText(Sjis("あ") + Glyph(0x7621));
  console.ReadKey();
  console.Pause(3);
  // File names give the time in milliseconds, with a fraction only where there is one: 1500 us is
  // 1.5 and 2'000'000 us is 2000.
  for (const char* name : {"snap-1.5.png", "snap-2000.png"}) {
    std::ifstream in(dir / name, std::ios::binary);
    // Zeroed first, so that a file which is missing or too short fails the comparison instead of
    // leaving stray bytes in it.
    char signature[8] = {};
    in.read(signature, 8);
    EXPECT_EQ(std::string(signature, 8), "\x89PNG\r\n\x1a\n") << name;
  }
  EXPECT_FALSE(host.OutputFailed());
}

TEST(HeadlessHost, AnUnwritablePngDirectoryIsToldAndRemembered) {
  std::ostringstream messages;
  HeadlessOptions options;
  // A snap at 0 is not taken at the start: the read below has to move the clock past 0 before the
  // host tries to write.
  options.snap_us = {0};
  options.png_dir = "/nonexistent-gulborin-dir";
  options.messages = &messages;
  HeadlessHost host(std::move(options));
  Console console(host, ConsoleConfig{});
  console.ReadKey();
  EXPECT_TRUE(host.OutputFailed());
  EXPECT_NE(messages.str().find("cannot write /nonexistent-gulborin-dir/snap-0.png"),
            std::string::npos)
      << messages.str();
}

}  // namespace
}  // namespace gulborin
