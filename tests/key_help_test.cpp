// SPDX-License-Identifier: GPL-2.0-or-later
// The pause's list of keys: each console's own keys, the player's bindings over them, and
// every line inside the terminal's 80 columns.
#include "console/input/key_help.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace gulborin {
namespace {

// The lines every console shares, before its own.
const std::string kHeading = "                              PAUSED\n\n";
// Labels are padded to 18 columns, where the keys begin. Only the two moves are parameters,
// because they are the only game keys that the cases below rebind.
std::string GameLines(const std::string& left, const std::string& right) {
  return "Move left         " + left + "\n" +
         "Move right        " + right + "\n" +
         "Fire, start       space bar\n"
         "Faster, slower    + or ;, -\n"
         "Quit the game     ESC, Ctrl-C\n"
         "End at once       RETURN\n";
}
// No newline at the end: this is the last line of the text, and the comparison is exact.
const std::string kTitleLine = "On the title, the space bar starts a game and any other key quits.";

// Uses EXPECT_EQ because ASSERT_EQ cannot be used in a function that returns a value; a refused
// line is reported and the remaining ones are still bound.
KeyBindings Bound(const std::vector<std::pair<const char*, const char*>>& lines) {
  KeyBindings bindings;
  for (const auto& [action, keys] : lines) EXPECT_EQ(bindings.Bind(action, keys), "");
  return bindings;
}

TEST(PauseHelp, ListsTheKeysOfEachConsoleAsBound) {
  // Left is bound as "kp-4, a" but expected as "A, Keypad 4", so the help does not keep the order
  // in which the player wrote the keys.
  const KeyBindings rebound =
      Bound({{"pause", "f5, kp-0"}, {"left", "kp-4, a"}, {"fullscreen", "f"}});
  // The map is built together with the case, so the same bindings can be shown for the window, a
  // plain terminal and a kitty terminal.
  struct Case {
    const char* name;
    KeyMap map;
    std::string text;
  };
  const Case cases[] = {
      {"the window's own keys",
       KeyMap(KeyConsole::Window),
       kHeading + GameLines("cursor left, Z", "cursor right, X") +
           "Pause, go on      F1, Pause\n"
           "Sound off, on     F2\n"
           "Volume down       F3\n"
           "Volume up         F4\n"
           "Fullscreen        F11, Alt+Enter\n"
           "Screenshot        F12\n"
           "Fill the screen   F9\n" +
           kTitleLine},
      {"the terminal's own keys: no fullscreen or screenshot there",
       KeyMap(KeyConsole::Terminal),
       kHeading + GameLines("cursor left, Z", "cursor right, X") +
           "Pause, go on      Ctrl-P\n"
           "Sound off, on     Ctrl-O\n"
           "Volume down       Ctrl-D\n"
           "Volume up         Ctrl-U\n" +
           kTitleLine},
      // A bound move adds to the game's keys; a bound port key replaces the console's (Alt+Enter
      // goes with F11).
      {"the window, rebound",
       KeyMap(rebound, KeyConsole::Window),
       kHeading + GameLines("cursor left, Z, A, Keypad 4", "cursor right, X") +
           "Pause, go on      F5, Keypad 0\n"
           "Sound off, on     F2\n"
           "Volume down       F3\n"
           "Volume up         F4\n"
           "Fullscreen        F\n"
           "Screenshot        F12\n"
           "Fill the screen   F9\n" +
           kTitleLine},
      // Without the kitty protocol the keypad never reaches the terminal: not promised there.
      {"the terminal, rebound",
       KeyMap(rebound, KeyConsole::Terminal),
       kHeading + GameLines("cursor left, Z, A", "cursor right, X") +
           "Pause, go on      F5\n"
           "Sound off, on     Ctrl-O\n"
           "Volume down       Ctrl-D\n"
           "Volume up         Ctrl-U\n" +
           kTitleLine},
      {"a kitty terminal, rebound",
       KeyMap(rebound, KeyConsole::Terminal, true),
       kHeading + GameLines("cursor left, Z, A, Keypad 4", "cursor right, X") +
           "Pause, go on      F5, Keypad 0\n"
           "Sound off, on     Ctrl-O\n"
           "Volume down       Ctrl-D\n"
           "Volume up         Ctrl-U\n" +
           kTitleLine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The whole text is compared, so the order of the lines, the padding and the blank line after
    // the heading all count.
    EXPECT_EQ(PauseHelp(c.map), c.text);
  }
}

TEST(PauseHelp, ALineOfManyKeysIsCutToTheTerminalsWidth) {
  // Binds 29 keys, a to s and F1 to F10, on top of the move's own two, far more than one line can
  // hold.
  const KeyMap map(Bound({{"right", "a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, "
                                    "f1, f2, f3, f4, f5, f6, f7, f8, f9, f10"}}),
                   KeyConsole::Window);
  const std::string text = PauseHelp(map);
  size_t from = 0;
  bool cut = false;
  while (from <= text.size()) {
    // The last line has no newline, so find gives npos and min brings it back to the end of the
    // text. From then becomes size + 1, which ends the loop.
    const size_t end = std::min(text.find('\n', from), text.size());
    const std::string line = text.substr(from, end - from);
    // The limit is 76, tighter than the terminal's 80 columns, and it holds for every line, not
    // just the long one.
    EXPECT_LE(line.size(), 76u) << line;
    // With a start position of 0, rfind can only match at the beginning, so this is a prefix test.
    if (line.rfind("Move right", 0) == 0) {
      cut = true;
      // 18 columns of label and 24 of keys make the 42: the move's own keys come first, then the
      // bound ones.
      EXPECT_EQ(line.substr(0, 42), "Move right        cursor right, X, A, B, C");
      EXPECT_EQ(line.substr(line.size() - 3), "...") << "more keys than the line shows";
    }
    from = end + 1;
  }
  // Without this the test would pass even if the "Move right" line were missing, since the checks
  // on the cut sit inside the if.
  EXPECT_TRUE(cut);
}

TEST(KeyLabel, WritesKeysAsAPlayerReadsThem) {
  // Offset counts from the key it is given, so 11 past F1 is F12.
  const std::pair<KeyId, const char*> cases[] = {
      {KeyId::A, "A"},          {Offset(KeyId::F1, 11), "F12"}, {CtrlKey('p'), "Ctrl-P"},
      {KeyId::PageUp, "Page-up"}, {KeyId::Keypad0, "Keypad 0"}, {KeyId::Pause, "Pause"},
  };
  for (const auto& [key, label] : cases) EXPECT_EQ(KeyLabel(key), label);
}

}  // namespace
}  // namespace gulborin
