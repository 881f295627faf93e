// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/input/key_bindings.h"

#include <algorithm>

#include "console/support/text.h"

namespace gulborin {
namespace {

// Holds the tables of key names and actions, and turns the lines of a settings file into one
// console's map from key to action. Bind checks a line against both tables and stores its keys
// under the action; a KeyMap made from the result lays those keys down first, then the console's
// own keys in slots still free. A row's place in kActions is its index in KeyBindings and KeyMap
// alike, and a key's number is its slot in the arrays by key. Neither table changes once built, so
// rows are passed around by reference and compared by address.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<KeyName> MakeKeyNames() {
  constexpr auto kAny = KeyReach::AnyTerminal;
  constexpr auto kKitty = KeyReach::KittyOnly;
  std::vector<KeyName> names;
  // Z and X move the cannon; on a US keyboard shifted 1 is '!', which the game reads.
  for (int i = 0; i < 26; ++i) {
    const char letter = static_cast<char>('a' + i);
    names.push_back(
        {std::string(1, letter), Offset(KeyId::A, i), kAny, letter == 'z' || letter == 'x'});
  }
  for (int i = 0; i < 10; ++i)
    names.push_back({std::to_string(i), Offset(KeyId::Digit0, i), kAny, i == 1});
  for (int i = 0; i < 12; ++i) names.push_back({"f" + std::to_string(i + 1), Offset(KeyId::F1, i)});
  for (int i = 0; i < 10; ++i)
    names.push_back({"kp-" + std::to_string(i), Offset(KeyId::Keypad0, i), kKitty});
  // A terminal sends Ctrl with H, I, J and M as Backspace, Tab and RETURN; Ctrl-C is the
  // game's, and Ctrl-Z suspends the terminal.
  for (int i = 0; i < 26; ++i) {
    const char letter = static_cast<char>('a' + i);
    // Left without a name, so FindKey gives None for "ctrl-z" and Bind refuses it as an unknown
    // key.
    if (letter == 'z') continue;
    const bool alike = letter == 'h' || letter == 'i' || letter == 'j' || letter == 'm';
    names.push_back({std::string("ctrl-") + letter, Offset(KeyId::CtrlA, i), alike ? kKitty : kAny,
                     letter == 'c'});
  }
  const KeyName rest[] = {
      {"space", KeyId::Space, kAny, true},
      {"tab", KeyId::Tab},
      {"backspace", KeyId::Backspace},
      {"return", KeyId::Return, kAny, true},
      {"escape", KeyId::Escape, kAny, true},
      {"insert", KeyId::Insert},
      {"delete", KeyId::Delete},
      {"home", KeyId::Home},
      {"end", KeyId::End},
      {"page-up", KeyId::PageUp},
      {"page-down", KeyId::PageDown},
      {"up", KeyId::Up},
      {"down", KeyId::Down},
      {"left", KeyId::Left, kAny, true},
      {"right", KeyId::Right, kAny, true},
      {"pause", KeyId::Pause, kKitty},
      {"kp-plus", KeyId::KeypadPlus, kKitty, true},
      {"kp-minus", KeyId::KeypadMinus, kKitty, true},
      {"kp-multiply", KeyId::KeypadMultiply, kKitty},
      {"kp-divide", KeyId::KeypadDivide, kKitty},
      {"kp-period", KeyId::KeypadPeriod, kKitty},
      {"kp-enter", KeyId::KeypadEnter, kKitty, true},
      {"minus", KeyId::Minus, kAny, true},
      {"equals", KeyId::Equals, kAny, true},  // shifted, '+'
      {"bracket-left", KeyId::BracketLeft},
      {"bracket-right", KeyId::BracketRight},
      {"backslash", KeyId::Backslash},
      {"semicolon", KeyId::Semicolon, kAny, true},
      {"apostrophe", KeyId::Apostrophe},
      {"backquote", KeyId::Backquote},
      {"comma", KeyId::Comma},
      {"period", KeyId::Period},
      {"slash", KeyId::Slash},
  };
  names.insert(names.end(), std::begin(rest), std::end(rest));
  return names;
}

// Built at the first call and then left alone: ByKey keeps pointers into this vector, which adding
// or moving a row would break.
const std::vector<KeyName>& Names() {
  static const std::vector<KeyName> names = MakeKeyNames();
  return names;
}

// The table by key, for KeyNameOf.
const std::array<const KeyName*, kKeyIdCount>& ByKey() {
  static const auto by_key = [] {
    static const KeyName none{"none", KeyId::None};
    std::array<const KeyName*, kKeyIdCount> table;
    // Slots that no name claims, those of KeyId::None and Ctrl-Z, keep this row, so KeyNameOf can
    // follow the pointer without a check. The key itself must be below KeyId::Count, the size of
    // the table.
    table.fill(&none);
    for (const KeyName& name : Names()) table[static_cast<int>(name.key)] = &name;
    return table;
  }();
  return by_key;
}

constexpr KeyId kWindowPause[] = {KeyId::Pause, KeyId::F1};
// The offset counts from F1 as 0, so it is one less than the number on the key: 1 is F2, 8 is F9
// and 10 is F11.
constexpr KeyId kWindowMute[] = {Offset(KeyId::F1, 1)};
constexpr KeyId kWindowDown[] = {Offset(KeyId::F1, 2)};
constexpr KeyId kWindowUp[] = {Offset(KeyId::F1, 3)};
constexpr KeyId kWindowFullscreen[] = {Offset(KeyId::F1, 10)};  // and Alt+Enter
constexpr KeyId kWindowScreenshot[] = {Offset(KeyId::F1, 11)};
constexpr KeyId kWindowFill[] = {Offset(KeyId::F1, 8)};
// Control keys the game never reads, which every terminal sends as they are.
constexpr KeyId kTerminalPause[] = {CtrlKey('p')};
constexpr KeyId kTerminalMute[] = {CtrlKey('o')};
constexpr KeyId kTerminalDown[] = {CtrlKey('d')};
constexpr KeyId kTerminalUp[] = {CtrlKey('u')};
// The page has the window's keys, and the terminal's Ctrl-P too: a browser may keep the
// Pause key or F1 for itself (a laptop has no Pause key; F1 opens the browser's help).
constexpr KeyId kPagePause[] = {KeyId::Pause, KeyId::F1, CtrlKey('p')};

constexpr GameKey kLeft{HeldKey::Left, kKeyCursorLeft};
constexpr GameKey kRight{HeldKey::Right, kKeyCursorRight};
constexpr GameKey kFire{HeldKey::Space, ' '};
using enum PortAction;

// Moves and fire carry Pause only to fill the field: Is() answers false for a row with a game key,
// so they never pass for the pause action. KeyBindings::Index subtracts addresses, so it takes a
// row of this array itself, not a copy. The order may change, as nothing keeps an index by number,
// but a new row needs kBoundActionCount raised with it.
const ActionSpec kActions[] = {
    {"left", kLeft, Pause, "move the cannon left, as cursor left", {}, {}},
    {"right", kRight, Pause, "move the cannon right, as cursor right", {}, {}},
    {"fire", kFire, Pause, "fire, as the space bar", {}, {}},
    {"pause", {}, Pause, "pause the game, and go on", kWindowPause, kTerminalPause},
    {"mute", {}, Mute, "sound off, and on again", kWindowMute, kTerminalMute},
    {"volume-down", {}, VolumeDown, "volume down a step", kWindowDown, kTerminalDown},
    {"volume-up", {}, VolumeUp, "volume up a step", kWindowUp, kTerminalUp},
    {"fullscreen", {}, Fullscreen, "(window) toggle fullscreen", kWindowFullscreen, {}, true},
    {"screenshot",
     {},
     Screenshot,
     "(window) save a screenshot as a PNG",
     kWindowScreenshot,
     {},
     true},
    // A terminal shows a grid of characters: it has nothing to fill the screen with.
    {"fill",
     {},
     Fill,
     "(window, page) fill the screen, or whole multiples only again",
     kWindowFill,
     {},
     true,
     true},
};
static_assert(std::size(kActions) == kBoundActionCount);

const ActionSpec* FindAction(std::string_view name) {
  for (const ActionSpec& row : kActions)
    if (row.name == name) return &row;
  return nullptr;
}

std::string ActionList() {
  std::string out;
  for (const ActionSpec& row : kActions) out += (out.empty() ? "" : ", ") + std::string(row.name);
  return out;
}

}  // namespace

std::span<const KeyName> KeyNames() { return Names(); }

KeyId FindKey(std::string_view name) {
  // The table's names are all lower case, so folding the input is enough for "F1" or "Page-Up" to
  // match. Only ASCII letters are folded; other bytes stay as they are.
  const std::string lower = Lower(name);
  for (const KeyName& row : Names())
    if (row.name == lower) return row.key;
  return KeyId::None;
}

const KeyName& KeyNameOf(KeyId key) { return *ByKey()[static_cast<int>(key)]; }

std::string KeyNameList() {
  // A run of keys named alike ("a", "b", ... or "f1", "f2", ...) is shown by its ends.
  struct Parts {
    std::string stem;
    bool digits = false;
  };
  // Splits a name into a stem and its varying end: "f12" gives "f" with digits, "7" an empty stem
  // with digits, "a" an empty stem with a letter, "ctrl-d" gives "ctrl-" with a letter. A name
  // such as "page-up" has more than one character after the dash, gives nothing, and so never
  // joins a run.
  auto parts = [](const std::string& name) -> std::optional<Parts> {
    const size_t tail = name.find_last_not_of("0123456789") + 1;
    if (tail < name.size()) return Parts{name.substr(0, tail), true};
    const size_t dash = name.find('-');
    if (name.size() == (dash == std::string::npos ? 1 : dash + 2)) {
      return Parts{name.substr(0, name.size() - 1), false};
    }
    return std::nullopt;
  };
  // The stem keeps f12 and kp-0 apart although their numbers, 48 and 49, follow each other; the
  // step of one in the number keeps a run from hiding a gap.
  auto alike = [&](const KeyName& a, const KeyName& b) {
    const auto pa = parts(a.name);
    const auto pb = parts(b.name);
    return pa && pb && pa->stem == pb->stem && pa->digits == pb->digits &&
           static_cast<int>(b.key) == static_cast<int>(a.key) + 1;
  };
  std::string out;
  const std::vector<KeyName>& names = Names();
  for (size_t i = 0; i < names.size();) {
    // A game key is skipped and also ends the run before it, so a range never covers a key that
    // cannot be bound: with X and Z taken the letters come out as "a..w, y".
    if (names[i].game) {
      ++i;
      continue;
    }
    size_t end = i + 1;
    while (end < names.size() && !names[end].game && alike(names[end - 1], names[end])) ++end;
    std::string item = names[i].name;
    // Three or more are shown as a range, two are written out: Ctrl-C splits the control keys into
    // "ctrl-a, ctrl-b" and "ctrl-d..ctrl-y".
    if (end - i > 2) {
      item += ".." + names[end - 1].name;
    } else if (end - i == 2) {
      item += ", " + names[end - 1].name;
    }
    out += (out.empty() ? "" : ", ") + item;
    i = end;
  }
  return out;
}

std::span<const ActionSpec> BoundActions() { return kActions; }

// The keys gather in a local list and reach given_ only after the last one has passed, so an error
// at any key leaves the earlier binding of the action as it was.
std::string KeyBindings::Bind(std::string_view action, std::string_view keys) {
  const std::string action_name = Lower(Trim(action));
  const ActionSpec* row = FindAction(action_name);
  if (!row) return "unknown action '" + action_name + "' (" + ActionList() + ")";
  std::vector<KeyId> list;
  while (true) {
    const size_t comma = keys.find(',');
    const std::string_view item = Trim(keys.substr(0, comma));
    // Also catches an empty list, a doubled comma and a comma at the end, since the rest after the
    // last comma is read as one more item.
    if (item.empty()) return "expected 'action = key[, key...]'";
    const KeyId key = FindKey(item);
    if (key == KeyId::None) {
      return "unknown key '" + std::string(item) + "' (the manual lists the key names)";
    }
    if (KeyNameOf(key).game) {
      return "'" + KeyNameOf(key).name + "' is one of the game's own keys; it cannot be bound";
    }
    // A key may serve one action only, and the earlier line keeps it. The action's own old keys
    // are passed over because this line replaces them. A console's own keys are not looked at
    // here: KeyMap settles those, and the binding wins.
    for (size_t other = 0; other < given_.size(); ++other) {
      if (other == Index(*row) || !given_[other]) continue;
      if (std::find(given_[other]->begin(), given_[other]->end(), key) != given_[other]->end()) {
        return "'" + KeyNameOf(key).name + "' is bound to " + std::string(kActions[other].name) +
               " already";
      }
    }
    // A key named twice in one line is kept once and is no error.
    if (std::find(list.begin(), list.end(), key) == list.end()) list.push_back(key);
    if (comma == std::string_view::npos) break;
    keys.remove_prefix(comma + 1);
  }
  given_[Index(*row)] = std::move(list);
  return {};
}

KeyMap::KeyMap(const KeyBindings& bindings, KeyConsole console, bool kitty)
    : console_(console) {
  actions_.fill(kNone);
  const bool terminal = console == KeyConsole::Terminal;
  const bool page = console == KeyConsole::Page;
  for (const ActionSpec& row : kActions) {
    const size_t action = KeyBindings::Index(row);
    const auto& given = bindings.Given(row);
    if (!given) continue;
    // Set before any of the skips below, so a bound action gives up the console's own keys even
    // where none of its bound keys can be used.
    given_[action] = true;
    if ((terminal || (page && !row.page_too)) && row.window_only) continue;
    for (const KeyId key : *given) {
      const KeyName& name = KeyNameOf(key);
      if (terminal && !kitty && name.reach == KeyReach::KittyOnly) {
        unusable_.push_back(name.name + " (" + std::string(row.name) +
                            "): this terminal cannot send it");
        continue;
      }
      actions_[static_cast<int>(key)] = static_cast<uint8_t>(action);
    }
  }
  // The console's own keys stay where the file said nothing, except those it gave to
  // another action.
  for (const ActionSpec& row : kActions) {
    const size_t action = KeyBindings::Index(row);
    // This pass must come second, when the slots show which keys the file has taken. With "mute =
    // f1" in a window, F1 is already mute's, so pause keeps only the Pause key, and F2 does
    // nothing because mute no longer has its own keys.
    if (given_[action] || (page && row.window_only && !row.page_too)) continue;
    std::span<const KeyId> own = terminal ? row.terminal_keys : row.window_keys;
    if (page && row.Is(PortAction::Pause)) own = kPagePause;
    for (const KeyId key : own) {
      uint8_t& slot = actions_[static_cast<int>(key)];
      if (slot == kNone) slot = static_cast<uint8_t>(action);
    }
  }
}

// Tells whether the file left the action alone, not whether its keys still work: one of them may
// have gone to another action.
bool KeyMap::Default(PortAction action) const {
  for (const ActionSpec& row : kActions)
    if (row.Is(action)) return !given_[KeyBindings::Index(row)];
  return true;
}

}  // namespace gulborin
