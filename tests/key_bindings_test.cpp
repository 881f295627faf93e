// SPDX-License-Identifier: GPL-2.0-or-later
// The key names and what a key does in each console once the player's bindings are over the
// console's own keys.
#include "console/input/key_bindings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace gulborin {
namespace {

// Checks the key name table in both directions, the manual's list of bindable names, and the map
// from key to action that a console builds from the player's bindings. Everything goes by name:
// FindKey turns a name into a KeyId and Does asks a KeyMap for the action behind it, so a whole
// map can be compared as one line of text. The bindings are filled in first and the maps built
// from them afterwards.
TEST(KeyNames, EachNameFindsItsOwnKeyInAnyCase) {
  std::set<std::string> seen;
  for (const KeyName& row : KeyNames()) {
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(seen.insert(row.name).second) << "named twice";
    EXPECT_EQ(FindKey(row.name), row.key);
    std::string upper = row.name;
    // The cast to unsigned char is needed because toupper is undefined for a negative char.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(FindKey(upper), row.key);
    // The way back gives a single name, so two names for one key would fail here for at least one
    // of them.
    EXPECT_EQ(KeyNameOf(row.key).name, row.name);
  }
  EXPECT_EQ(FindKey("ctrl-z"), KeyId::None) << "the terminal's suspend";
  EXPECT_EQ(FindKey(""), KeyId::None);
  EXPECT_EQ(FindKey("f13"), KeyId::None);
}

TEST(KeyNames, TheManualsListLeavesOutTheGamesOwnKeys) {
  const std::string list = KeyNameList();
  // The gaps matter: x and z are missing from the letters, 1 from the digits, and ctrl-c and
  // ctrl-z from the control keys.
  EXPECT_TRUE(
      list.starts_with("a..w, y, 0, 2..9, f1..f12, kp-0..kp-9, ctrl-a, ctrl-b, "
                       "ctrl-d..ctrl-y, tab, backspace,"))
      << list;
  for (const char* game : {"space", "return", "escape", "left", "right", "minus", "semicolon"}) {
    // The separators on both sides make this match a whole entry, not a part of a longer name.
    EXPECT_EQ(list.find(std::string(", ") + game + ","), std::string::npos) << game;
  }
}

// What each of a few keys does in a console: "f1=pause p=- ...", "-" for nothing.
std::string Does(const KeyMap& map, const std::vector<const char*>& keys) {
  std::string out;
  for (const char* name : keys) {
    const ActionSpec* action = map.Find(FindKey(name));
    out += (out.empty() ? "" : " ") + std::string(name) + "=" +
           (action ? std::string(action->name) : "-");
  }
  return out;
}

TEST(KeyMap, BindingsAddToTheMovesAndReplaceTheConsolesOwnKeys) {
  // The expected strings below follow this order, so a key added here needs an entry in each of
  // them.
  const std::vector<const char*> keys = {"pause",  "f1",     "f2", "f9", "f11",
                                         "ctrl-p", "ctrl-o", "p",  "a",  "kp-4"};
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> lines;
    const char* window;
    const char* terminal;       // without the kitty protocol
    const char* unusable = "";  // the terminal's warnings
  };
  // In the third case "f1, a" goes to left: the window's pause loses F1 but keeps the Pause key,
  // while the terminal's mute loses Ctrl-O, its only key here, to fire.
  const std::vector<Case> cases = {
      {"the consoles' own keys",
       {},
       "pause=pause f1=pause f2=mute f9=fill f11=fullscreen ctrl-p=- ctrl-o=- p=- a=- kp-4=-",
       "pause=- f1=- f2=- f9=- f11=- ctrl-p=pause ctrl-o=mute p=- a=- kp-4=-"},
      {"pause rebound: its old keys do nothing, the others stay",
       {{"pause", "p"}},
       "pause=- f1=- f2=mute f9=fill f11=fullscreen ctrl-p=- ctrl-o=- p=pause a=- kp-4=-",
       "pause=- f1=- f2=- f9=- f11=- ctrl-p=- ctrl-o=mute p=pause a=- kp-4=-"},
      {"a console's key bound elsewhere leaves its old action",
       {{"left", "f1, a"}, {"fire", "ctrl-o"}},
       "pause=pause f1=left f2=mute f9=fill f11=fullscreen ctrl-p=- ctrl-o=fire p=- a=left kp-4=-",
       "pause=- f1=left f2=- f9=- f11=- ctrl-p=pause ctrl-o=fire p=- a=left kp-4=-"},
      {"the window's own actions mean nothing in the terminal",
       {{"fullscreen", "a"}, {"screenshot", "p"}, {"fill", "kp-4"}},
       "pause=pause f1=pause f2=mute f9=- f11=- ctrl-p=- ctrl-o=- p=screenshot a=fullscreen "
       "kp-4=fill",
       "pause=- f1=- f2=- f9=- f11=- ctrl-p=pause ctrl-o=mute p=- a=- kp-4=-"},
      {"keys a plain terminal cannot tell apart",
       {{"left", "kp-4, a"}, {"pause", "pause"}},
       "pause=pause f1=- f2=mute f9=fill f11=fullscreen ctrl-p=- ctrl-o=- p=- a=left kp-4=left",
       "pause=- f1=- f2=- f9=- f11=- ctrl-p=- ctrl-o=mute p=- a=left kp-4=-",
       "kp-4 (left): this terminal cannot send it\n"
       "pause (pause): this terminal cannot send it\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KeyBindings bindings;
    // Bind answers with an empty string when it took the line; after a refused one the comparisons
    // below would mean nothing.
    for (const auto& [action, list] : c.lines) ASSERT_EQ(bindings.Bind(action, list), "");
    EXPECT_EQ(Does(KeyMap(bindings, KeyConsole::Window), keys), c.window);
    const KeyMap terminal(bindings, KeyConsole::Terminal);
    EXPECT_EQ(Does(terminal, keys), c.terminal);
    std::string unusable;
    for (const std::string& line : terminal.Unusable()) unusable += line + "\n";
    EXPECT_EQ(unusable, c.unusable);
    // The kitty protocol tells every key apart.
    const KeyMap kitty(bindings, KeyConsole::Terminal, true);
    EXPECT_TRUE(kitty.Unusable().empty());
    if (!std::string(c.unusable).empty()) {
      // Only the last case has warnings, and it binds kp-4 and a to the same action, so both
      // lookups must give the same ActionSpec. Another case with warnings would have to do the
      // same.
      EXPECT_EQ(kitty.Find(FindKey("kp-4")), terminal.Find(FindKey("a")));
    }
  }
}

// The page fills the browser's window as the window fills the screen: F9 there too, and
// where the player's [keys] move it.
TEST(KeyMap, ThePageHasTheFillsKey) {
  // The map is a temporary that is gone after this statement, so the ActionSpec it hands out has
  // to outlive it.
  const ActionSpec* fill = KeyMap(KeyConsole::Page).Find(FindKey("f9"));
  ASSERT_NE(fill, nullptr);
  EXPECT_TRUE(fill->Is(PortAction::Fill));
  KeyBindings bindings;
  ASSERT_EQ(bindings.Bind("fill", "f7"), "");
  const KeyMap page(bindings, KeyConsole::Page);
  EXPECT_EQ(page.Find(FindKey("f9")), nullptr);
  ASSERT_NE(page.Find(FindKey("f7")), nullptr);
  EXPECT_TRUE(page.Find(FindKey("f7"))->Is(PortAction::Fill));
}

}  // namespace
}  // namespace gulborin
