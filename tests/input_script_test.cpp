// SPDX-License-Identifier: GPL-2.0-or-later
// The headless input script: what each line becomes, and the errors that stop a run
// before it starts, named by file and line.
#include "console/input/input_script.h"

#include <gtest/gtest.h>

#include "console_fixture.h"

namespace gulborin {
namespace {

using testing::HeldAt;
using testing::TypeAt;

// Feeds whole scripts to the parser as text and compares the outcome exactly: the list of events
// for a good script, or the one error message for a bad one. Times are written in milliseconds and
// become whole microseconds. A down line gives two events at the same time, the key held and then
// the key typed, while an up line gives only the release and a type line gives one event for each
// token. A script with an error yields no events, even from the good lines before it.
TEST(InputScript, LinesBecomeEventsInTheirOrder) {
  // Blank lines, spaces around the words, a carriage return before the newline and a last line
  // without a newline are all accepted. A # opens a comment at the start of a line but is an
  // ordinary token after type.
  const std::string text =
      "# a comment\n"
      "\n"
      "   \t\n"
      "0 type space\n"
      "100 down z\n"
      "100 down left\n"
      "  250.5   up   z  \n"
      "300 down right\r\n"
      "300 down x\n"
      "300 down space\n"
      "1000 type return esc ctrl-c + ; ! a # Z\n"
      "1000.0015 up left";  // no newline at the end
  const InputScript script = ParseInputScript(text, "play.txt");
  ASSERT_TRUE(script.ok()) << script.error;
  // The order within one time counts too: at 100 ms Z is held, then z typed, then Left held and
  // the cursor key typed.
  const std::vector<InputEvent> expected = {
      TypeAt(0, ' '),
      HeldAt(100'000, HeldKey::Z, true),
      TypeAt(100'000, 'z'),
      HeldAt(100'000, HeldKey::Left, true),
      TypeAt(100'000, kKeyCursorLeft),
      HeldAt(250'500, HeldKey::Z, false),
      HeldAt(300'000, HeldKey::Right, true),
      TypeAt(300'000, kKeyCursorRight),
      HeldAt(300'000, HeldKey::X, true),
      TypeAt(300'000, 'x'),
      HeldAt(300'000, HeldKey::Space, true),
      TypeAt(300'000, ' '),
      TypeAt(1'000'000, kKeyReturn),
      TypeAt(1'000'000, kKeyEsc),
      TypeAt(1'000'000, kKeyCtrlC),
      TypeAt(1'000'000, '+'),
      TypeAt(1'000'000, ';'),
      TypeAt(1'000'000, '!'),
      TypeAt(1'000'000, 'a'),
      TypeAt(1'000'000, '#'),
      TypeAt(1'000'000, 'Z'),
      HeldAt(1'000'002, HeldKey::Left, false),  // 1000001.5 us: from the next whole one
  };
  // The lists are compared whole, so an extra, absent or misplaced event fails as surely as a
  // wrong one.
  EXPECT_EQ(script.events, expected);
}

TEST(InputScript, AnUnreadableLineIsNamedByFileAndLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"soon type a\n", "in.txt:1: 'soon' is not a time in milliseconds (such as 1500 or 12.5)"},
      {"-5 type a\n", "in.txt:1: '-5' is not a time in milliseconds (such as 1500 or 12.5)"},
      {"# c\n\n1e3 type a\n",
       "in.txt:3: '1e3' is not a time in milliseconds (such as 1500 or 12.5)"},
      {"200 type a\n100 type b\n", "in.txt:2: time 100 is before the previous line's 200"},
      {"200 type a\n200 type b\n199.9999 type c\n",
       "in.txt:3: time 199.9999 is before the previous line's 200"},
      {"100\n", "in.txt:1: a time needs an action: down, hold, up, type or end"},
      {"100 press z\n", "in.txt:1: unknown action 'press' (down, hold, up, type or end)"},
      {"100 DOWN z\n", "in.txt:1: unknown action 'DOWN' (down, hold, up, type or end)"},
      {"100 down\n", "in.txt:1: down takes one key: left, right, z, x or space"},
      {"100 up z x\n", "in.txt:1: up takes one key: left, right, z, x or space"},
      {"100 down q\n", "in.txt:1: unknown key 'q' (left, right, z, x or space)"},
      {"100 down Z\n", "in.txt:1: unknown key 'Z' (left, right, z, x or space)"},
      {"100 type\n", "in.txt:1: type needs at least one token"},
      {"1 type a\r\n2 type enter\r\n",
       "in.txt:2: 'enter' is not a type token (one printable ASCII character, return, esc, ctrl-c, "
       "space, cursor-left/right/up/down or 0xNN)"},
      {"100 type \xC3\xA9\n",
       "in.txt:1: '\xC3\xA9' is not a type token (one printable ASCII character, return, esc, "
       "ctrl-c, space, cursor-left/right/up/down or 0xNN)"},
  };
  for (const Case& c : cases) {
    const InputScript script = ParseInputScript(c.text, "in.txt");
    EXPECT_EQ(script.error, c.error) << c.text;
    // Holds for the scripts whose first lines were good as well, such as the one with 200 before
    // 100, so a caller cannot play half a script.
    EXPECT_TRUE(script.events.empty()) << c.text;
  }
}

TEST(InputScript, AnEmptyScriptHasNoEvents) {
  for (const char* text : {"", "\n\n", "# only a comment\n"}) {
    const InputScript script = ParseInputScript(text, "in.txt");
    // Having nothing to do is not an error; this must stay distinct from the empty event list that
    // a failed parse leaves.
    EXPECT_TRUE(script.ok()) << script.error;
    EXPECT_TRUE(script.events.empty());
  }
}

}  // namespace
}  // namespace gulborin
