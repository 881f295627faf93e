// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/input/key_help.h"

#include <algorithm>
#include <cctype>
#include <span>
#include <string_view>
#include <vector>

namespace gulborin {
namespace {

// Writes the text of the pause from a KeyMap. PauseHelp takes the moves and fire first, then the
// game's fixed keys, then the port's actions; for each action it asks the map which named keys
// lead to it, and Line sets the label and the keys in two columns. The lines are gathered before
// the heading is written, because it is centred over the widest of them.
constexpr size_t kLabelWidth = 18;
constexpr size_t kWidth = 76;

// What the player reads for each action of the bindings table; another action (one added
// later) is named by its own name.
struct ActionLabel {
  std::string_view action;
  std::string_view label;
  std::string_view game_keys;  // the game's own keys for it, always there
};
constexpr ActionLabel kLabels[] = {
    {"left", "Move left", "cursor left, Z"},
    {"right", "Move right", "cursor right, X"},
    {"fire", "Fire, start", "space bar"},
    {"pause", "Pause, go on", ""},
    {"mute", "Sound off, on", ""},
    {"volume-down", "Volume down", ""},
    {"volume-up", "Volume up", ""},
    {"fullscreen", "Fullscreen", ""},
    {"screenshot", "Screenshot", ""},
    {"fill", "Fill the screen", ""},
};

// An action missing from the table still gets a line: Line turns a name such as "volume-up" into
// "Volume up".
ActionLabel LabelOf(const ActionSpec& row) {
  for (const ActionLabel& label : kLabels)
    if (label.action == row.name) return label;
  return {row.name, row.name, ""};
}

std::string Line(std::string_view label, std::string keys) {
  std::string line(label);
  if (!line.empty()) line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
  // Done before the keys are added, so that "Ctrl-P" keeps its dash. The label is then cut or
  // padded to 17 characters and a space, which leaves 58 for the keys.
  for (char& c : line) c = c == '-' ? ' ' : c;
  line.resize(kLabelWidth - 1, ' ');
  line += ' ';
  line += keys;
  // Too many keys for the line: the first ones, and a sign that there are more.
  if (line.size() > kWidth) line = line.substr(0, kWidth - 3) + "...";
  return line;
}

}  // namespace

std::string KeyLabel(KeyId key) {
  std::string name = KeyNameOf(key).name;
  const bool function_key = name.size() >= 2 && name[0] == 'f' && std::isdigit(name[1]);
  if (name.size() == 1 || function_key) {
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name;
  }
  if (name.rfind("kp-", 0) == 0) return "Keypad " + name.substr(3);
  name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  // Looks for the capital C that the line above has just made, so the order matters: "ctrl-p"
  // becomes "Ctrl-p", then "Ctrl-P".
  if (name.rfind("Ctrl-", 0) == 0 && name.size() == 6) {
    name[5] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[5])));
  }
  return name;
}

std::string PauseHelp(const KeyMap& map) {
  std::vector<std::string> lines;
  const auto add_action = [&](const ActionSpec& row) {
    const ActionLabel label = LabelOf(row);
    std::string keys(label.game_keys);
    // Keys come in the order of the name table, not of the settings file: the page's own pause
    // keys read "F1, Ctrl-P, Pause". Find returns a row of the same array, so comparing addresses
    // is enough.
    for (const KeyName& name : KeyNames()) {
      if (map.Find(name.key) == &row) keys += (keys.empty() ? "" : ", ") + KeyLabel(name.key);
    }
    // Alt+Enter goes with the window's own fullscreen key.
    if (map.console() == KeyConsole::Window && row.Is(PortAction::Fullscreen) &&
        map.Default(PortAction::Fullscreen)) {
      keys += (keys.empty() ? "" : ", ") + std::string("Alt+Enter");
    }
    if (!keys.empty()) lines.push_back(Line(label.label, keys));
  };
  const std::span<const ActionSpec> actions = BoundActions();
  for (const ActionSpec& row : actions)
    if (row.game) add_action(row);
  // The game's keys that no binding reaches.
  lines.push_back(Line("Faster, slower", "+ or ;, -"));
  lines.push_back(Line("Quit the game", "ESC, Ctrl-C"));
  lines.push_back(Line("End at once", "RETURN"));
  for (const ActionSpec& row : actions)
    if (!row.game) add_action(row);
  lines.push_back("On the title, the space bar starts a game and any other key quits.");

  const std::string heading = "PAUSED";
  size_t widest = heading.size();
  for (const std::string& line : lines) widest = std::max(widest, line.size());
  // The closing sentence has 66 characters, so the heading gets at least (66 - 6) / 2 = 30 spaces.
  // Its newline and the one before the first line leave an empty line between; the text ends
  // without one.
  std::string text(std::string((widest - heading.size()) / 2, ' ') + heading + "\n");
  for (const std::string& line : lines) text += "\n" + line;
  return text;
}

}  // namespace gulborin
