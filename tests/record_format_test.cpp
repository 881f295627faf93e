// SPDX-License-Identifier: GPL-2.0-or-later
// The recording's lines: what each change is written as, that every change reads back as
// itself, and how a recording cut short by a kill reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/input/input_record.h"
#include "console/input/input_script.h"
#include "console_fixture.h"

namespace gulborin {
namespace {

using testing::HeldAt;
using testing::TypeAt;

InputEvent EndAt(int64_t at_us) {
  InputEvent event;
  event.at_us = at_us;
  event.action = InputAction::End;
  return event;
}

TEST(RecordFormat, EachChangeIsOneLineWithItsMicrosecond) {
  const std::pair<InputEvent, const char*> cases[] = {
      {HeldAt(12'345, HeldKey::Z, true), "12.345 hold z\n"},
      {HeldAt(12'000, HeldKey::Left, false), "12 up left\n"},
      {HeldAt(1, HeldKey::Space, true), "0.001 hold space\n"},
      {TypeAt(1'500, ' '), "1.5 type space\n"},
      {TypeAt(0, '+'), "0 type +\n"},
      {TypeAt(7, '#'), "0.007 type #\n"},
      {TypeAt(10, kKeyReturn), "0.01 type return\n"},
      {TypeAt(2'000'001, kKeyCursorLeft), "2000.001 type cursor-left\n"},
      {TypeAt(3, kKeyCursorUp), "0.003 type cursor-up\n"},
      {TypeAt(3, 0x01), "0.003 type 0x01\n"},
      {TypeAt(3, 0xFF), "0.003 type 0xFF\n"},
      {TypeAt(3, 0x7F), "0.003 type 0x7F\n"},
      {EndAt(61'000'250), "61000.25 end\n"},
  };
  for (const auto& [event, line] : cases) EXPECT_EQ(InputEventLine(event), line);
}

TEST(RecordFormat, EveryChangeReadsBackAsItself) {
  std::vector<InputEvent> events;
  int64_t t = 0;
  for (int ch = 0; ch < 256; ++ch) events.push_back(TypeAt(t += 3, static_cast<uint8_t>(ch)));
  for (int k = 0; k < kHeldKeyCount; ++k) {
    events.push_back(HeldAt(t += 1001, static_cast<HeldKey>(k), true));
    events.push_back(HeldAt(t, static_cast<HeldKey>(k), false));
  }
  events.push_back(EndAt(t + 1));
  std::string text = RecordingHeader("9.9", "window");
  for (const InputEvent& event : events) text += InputEventLine(event);
  const InputScript script = ParseInputScript(text, "rec.txt");
  ASSERT_TRUE(script.ok()) << script.error;
  EXPECT_EQ(script.events, events);
  EXPECT_EQ(script.note, "");
  EXPECT_TRUE(text.starts_with("# gulborin 9.9 recording\n# window console, started "));
}

// "down" stays held-and-typed, as older scripts mean it; "hold" is held alone.
TEST(RecordFormat, DownTypesItsCharacterHoldDoesNot) {
  const InputScript script = ParseInputScript("5 down x\n6 hold x\n", "s.txt");
  ASSERT_TRUE(script.ok()) << script.error;
  const std::vector<InputEvent> expected = {HeldAt(5000, HeldKey::X, true), TypeAt(5000, 'x'),
                                            HeldAt(6000, HeldKey::X, true)};
  EXPECT_EQ(script.events, expected);
}

TEST(RecordFormat, OnlyARecordingsTornLastLineIsLeftOut) {
  const std::string header = "# gulborin 0.1.0 recording\n";
  struct Case {
    std::string text;
    size_t events;  // read when ok
    std::string error;
    std::string note;
  };
  const Case cases[] = {
      // Cut in the middle of its last line by a kill: read up to the line before.
      {header + "10 hold z\n20 type z\n30.1", 2, "", "rec.txt:4: the last line is incomplete"},
      {header + "10 hold z\n20 ty", 1, "", "rec.txt:3: the last line is incomplete"},
      {header + "10 hold z\n20 up lef", 1, "", "rec.txt:3: the last line is incomplete"},
      // Cut where it still reads: "type space" cut to "type s" would type the wrong key.
      {header + "10 hold z\n20 up z", 1, "", "rec.txt:3: the last line is incomplete"},
      {header + "10 type z\n20 type s", 1, "", "rec.txt:3: the last line is incomplete"},
      {header + "10 hold z\n20 up z\n", 2, "", ""},
      // A torn comment or blank tail holds nothing to leave out.
      {header + "10 hold z\n# no", 1, "", ""},
      // A bad line that is not the last, or a bad last line ended by its newline, is an error.
      {header + "10 hold q\n20 up z\n", 0, "rec.txt:2: unknown key 'q'", ""},
      {header + "10 hold z\n20 up lef\n", 0, "rec.txt:3: unknown key 'lef'", ""},
      // Not a recording: a hand-written script's last line is read like any other.
      {"10 hold z\n20 up lef", 0, "rec.txt:2: unknown key 'lef'", ""},
      {"# my notes\n10 hold z\n20 ty", 0, "rec.txt:3: unknown action 'ty'", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const InputScript script = ParseInputScript(c.text, "rec.txt");
    EXPECT_EQ(script.error.substr(0, c.error.size()), c.error);
    EXPECT_EQ(script.ok(), c.error.empty());
    EXPECT_EQ(script.note.substr(0, c.note.size()), c.note);
    EXPECT_EQ(script.note.empty(), c.note.empty());
    EXPECT_EQ(script.events.size(), c.events);
  }
}

}  // namespace
}  // namespace gulborin
