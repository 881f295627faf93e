// SPDX-License-Identifier: GPL-2.0-or-later
// The trace: one line per console operation, at the time it takes effect, in the notation
// that tools and reviewers read.
#include <gtest/gtest.h>

#include "console/machine/shift_jis.h"
#include "console_fixture.h"

namespace gulborin {
namespace {

using testing::ConsoleRig;
using testing::RigOptions;
using testing::TypeAt;

// The opening brace is escaped because a bare one begins a glyph code such as {7621}; the closing
// brace needs no escape. Bytes that cannot be shown appear as \x with two capital hex digits. The
// expected texts are raw strings, so their backslashes are literally in the trace.
TEST(ConsoleTrace, TextsAreDecodedWithGlyphsAndEscapes) {
  struct Case {
    std::string bytes;
    const char* traced;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {Sjis("ＳＣＯＲＥ　あ"), R"("ＳＣＯＲＥ　あ")"},
      {Glyph(0x7621) + Glyph(0x767E) + "x", R"("{7621}{767E}x")"},
      {"\"q\" a\\b {c}", R"("\"q\" a\\b \{c}")"},
      {"A:\\INV.SCO", R"("A:\\INV.SCO")"},
      {"\r\n\x1b\x7f", R"("\x0D\x0A\x1B\x7F")"},
      {std::string("\0\0", 2), R"("\x00\x00")"},
      {Sjis("ｱｲ"), R"("ｱｲ")"},
      {"\x82", R"("\x82")"},                  // a lead byte at the end
      {"\x82\x20z", R"("\x82 z")"},           // a lead byte whose follower cannot be a trail
      {"\x80\xA0\xFD", R"("\x80\xA0\xFD")"},  // bytes that stand for nothing
  };
  for (const Case& c : cases) {
    ConsoleRig rig;
    rig.console.PrintText(c.bytes, false);
    // The 0 in front is the virtual time, as printing costs none; the 0 at the end is the newline
    // argument, false here.
    EXPECT_EQ(rig.trace.str(), std::string("0 PrintText ") + c.traced + " 0\n");
  }
}

// Times follow from the waits. The second tone starts at 13736 - 1666 = 12070 and the beep at
// 12070 + 109890 = 121960. ReadKey is logged at the end of its 1500 us poll, whereas Pause and
// CountDelay are logged when they begin.
TEST(ConsoleTrace, EveryOperationHasItsLineAtTheTimeItTakesEffect) {
  RigOptions options;
  options.host.events = {TypeAt(0, 'a'), TypeAt(0, kKeyReturn)};
  ConsoleRig rig(std::move(options));
  Console& c = rig.console;
  c.SetScreen();
  c.ClearScreen();
  c.SetColour(6);
  c.Locate(25, 1);
  c.PrintText("hi", true);
  c.PrintNumber(-42);
  c.DrawBox(0, 16, 639, 399, 7, false);
  c.DrawBox(0, 0, 639, 16, 1, true);
  c.SetBackdrop(4);
  c.Tone(600, 0.25);
  c.Tone(1200, 2);  // waits until 13736 - 1666
  c.Beep();         // waits for the end of the 2.0 tone
  c.ReadKey();
  c.ReadKey();
  c.ReadKey();         // nothing: not traced
  c.KeyGroupState(5);  // not traced without trace-all
  // Both typed keys have been read by now, so the pause runs its full second. The empty read
  // before it left no line but still cost 1500 us, which puts this one at beep + 4500.
  c.Pause(1);
  c.CountDelay(25);
  GlyphRecord record{};
  c.ReadGlyph(0x7621, record);
  c.DefineGlyph(0x762F, record);
  // 0x7700 lies outside the user range, so the line gets the failed mark.
  c.DefineGlyph(0x7700, record);
  // The first number from the seed, 11837123 / 2^24, written with six digits as 0.705548.
  c.Random();
  c.SetErrorTrap();
  c.OpenFile("A:\\INV.SPD");  // no drive A: configured
  // The open above failed, so the read and the write have no file and are traced as failed too. A
  // read shows only its size, a write its bytes.
  uint8_t field[3] = {};
  c.ReadBytes(field);
  c.WriteBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(" 5"), 2));
  c.CloseFile();
  c.ClearErrorTrap();
  // The line for EndProgram has to be in the trace before the exception leaves the call.
  EXPECT_THROW(c.EndProgram(), ProgramEnd);
  const int64_t beep = 12070 + 109890;
  const std::vector<std::string> expected = {
      "0 SetScreen",
      "0 ClearScreen",
      "0 SetColour 6",
      "0 Locate 25 1",
      "0 PrintText \"hi\" 1",
      "0 PrintNumber -42 0",
      "0 DrawBox 0 16 639 399 7 outline",
      "0 DrawBox 0 0 639 16 1 filled",
      "0 SetBackdrop 4",
      "0 Tone 600 0.25",
      "12070 Tone 1200 2",
      std::to_string(beep) + " Beep",
      std::to_string(beep + 1500) + " ReadKey -> \"a\"",
      std::to_string(beep + 3000) + " ReadKey -> \"\\x0D\"",
      std::to_string(beep + 4500) + " Pause 1",
      std::to_string(beep + 1'004'500) + " CountDelay 25",
      std::to_string(beep + 1'004'525) + " ReadGlyph 7621",
      std::to_string(beep + 1'004'525) + " DefineGlyph 762F",
      std::to_string(beep + 1'004'525) + " DefineGlyph 7700 -> failed",
      std::to_string(beep + 1'004'525) + " Random -> 0.705548",
      std::to_string(beep + 1'004'525) + " SetErrorTrap",
      std::to_string(beep + 1'004'525) + " OpenFile \"A:\\\\INV.SPD\" -> failed",
      std::to_string(beep + 1'004'525) + " ReadBytes 3 -> failed",
      std::to_string(beep + 1'004'525) + " WriteBytes \" 5\" -> failed",
      std::to_string(beep + 1'004'525) + " CloseFile",
      std::to_string(beep + 1'004'525) + " ClearErrorTrap",
      std::to_string(beep + 1'004'525) + " EndProgram",
  };
  // Comparing the whole list also proves what is absent: a line for the empty read or the key
  // group would fail it.
  EXPECT_EQ(rig.TraceLines(), expected);
}

// Space goes down at 0 but reaches the console only in the first ReadKey's wait, so the group
// states are read after it. The '+' at 2000 misses the poll ending at 1500 and is found by the one
// ending at 3000.
TEST(ConsoleTrace, TraceAllAddsEmptyKeyReadsAndKeyGroupStates) {
  RigOptions options;
  options.trace_all = true;
  options.host.events = {testing::HeldAt(0, HeldKey::Space, true), TypeAt(2000, '+')};
  ConsoleRig rig(std::move(options));
  rig.console.ReadKey();
  rig.console.KeyGroupState(6);
  rig.console.KeyGroupState(7);
  rig.console.ReadKey();
  const std::vector<std::string> expected = {
      "1500 ReadKey -> \"\"",
      "1500 KeyGroupState 6 -> 0x10",
      "1500 KeyGroupState 7 -> 0x00",
      "3000 ReadKey -> \"+\"",
  };
  EXPECT_EQ(rig.TraceLines(), expected);
}

TEST(ConsoleTrace, DurationsAreWrittenAsTheGameWritesThem) {
  const std::pair<double, const char*> cases[] = {
      {0.1, "0.1"}, {0.2, "0.2"}, {0.5, "0.5"}, {2.0, "2"}, {1.5, "1.5"}};
  for (const auto& [duration, text] : cases) {
    // With a new rig the beeper is free, so each tone starts at 0 without waiting for the one
    // before.
    ConsoleRig rig;
    rig.console.Tone(440, duration);
    EXPECT_EQ(rig.trace.str(), std::string("0 Tone 440 ") + text + "\n");
  }
}

}  // namespace
}  // namespace gulborin
