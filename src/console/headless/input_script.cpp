/*
 * Turns the text of an input script into a list of timed key events. ParseInputScript takes one
 * line at a time, splits it into words, reads the first as a time and lets the second choose how
 * the others become events. Times may repeat from line to line but not go back, so the events come
 * out in time order. The first error ends the parse with its file name and line number, and the
 * script then carries no events.
 */
#include "console/headless/input_script.h"

#include <array>
#include <optional>
#include <utility>

namespace gulborin {

namespace {

// Beyond this many milliseconds (over 31 years of virtual time) a time is taken as a typo.
constexpr int64_t kMaxMilliseconds = 999'999'999'999;

// The carriage return counts as a blank, so lines ending in CR LF read the same as those ending in
// LF.
bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }

// The words are views into the line, valid only as long as its text. None is ever empty, so a
// caller may look at a word's first character unchecked.
std::vector<std::string_view> SplitWords(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

struct KeyName {
  std::string_view name;
  HeldKey key;
  uint8_t ch;  // what pressing it puts into the key buffer
};
constexpr std::array<KeyName, 5> kKeys{{
    {"left", HeldKey::Left, kKeyCursorLeft},
    {"right", HeldKey::Right, kKeyCursorRight},
    {"z", HeldKey::Z, 'z'},
    {"x", HeldKey::X, 'x'},
    {"space", HeldKey::Space, ' '},
}};

// Names are tried first and match only in lower case. Blanks separate words, so a space can be
// typed only by its name; a single character must lie in 0x21..0x7E.
std::optional<uint8_t> TypeToken(std::string_view token) {
  static constexpr std::array<std::pair<std::string_view, uint8_t>, 4> kNamed{{
      {"return", kKeyReturn},
      {"esc", kKeyEsc},
      {"ctrl-c", kKeyCtrlC},
      {"space", ' '},
  }};
  for (const auto& [name, ch] : kNamed)
    if (token == name) return ch;
  if (token.size() == 1 && token[0] > 0x20 && token[0] < 0x7F)
    return static_cast<uint8_t>(token[0]);
  return std::nullopt;
}

}  // namespace

// Reads decimal milliseconds into whole microseconds: "12.5" gives 12500. Signs, exponents, "5."
// and ".5" are refused, and `us` is left alone on failure.
bool ParseMilliseconds(std::string_view text, int64_t& us) {
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (whole.empty() || (dot != std::string_view::npos && fraction.empty())) return false;
  int64_t ms = 0;
  for (const char ch : whole) {
    if (ch < '0' || ch > '9') return false;
    ms = ms * 10 + (ch - '0');
    // Checked after every digit, so that ms stays small enough for the next multiplication by ten,
    // and for the one by 1000 at the end, however long the text is.
    if (ms > kMaxMilliseconds) return false;
  }
  int64_t micro = 0;
  bool beyond = false;  // a non-zero digit past the microseconds: round up
  for (size_t i = 0; i < fraction.size(); ++i) {
    const char ch = fraction[i];
    if (ch < '0' || ch > '9') return false;
    if (i < 3) {
      micro = micro * 10 + (ch - '0');
    } else if (ch != '0') {
      beyond = true;
    }
  }
  // Pads a short fraction to three digits: the 5 of "12.5" becomes 500.
  for (size_t i = fraction.size(); i < 3; ++i) micro *= 10;
  // Rounding up means a time never comes out earlier than written: "0.0001" gives 1, and "1.9999"
  // carries over to 2000.
  us = ms * 1000 + micro + (beyond ? 1 : 0);
  return true;
}

InputScript ParseInputScript(std::string_view text, std::string_view file_name) {
  InputScript script;
  int64_t previous_us = 0;
  std::string_view previous_time = "0";
  size_t line_number = 0;
  size_t start = 0;
  // The <= lets empty text, or the end after a last line feed, count as one more empty line, which
  // is skipped. After a last line without a line feed, start is size + 1 and the loop ends.
  while (start <= text.size() && script.ok()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    // Only stores the message; leaving the loop is up to the caller or to the loop's own test.
    auto fail = [&](const std::string& what) {
      script.error = std::string(file_name) + ":" + std::to_string(line_number) + ": " + what;
    };

    const std::vector<std::string_view> words = SplitWords(line);
    // A # starts a comment only as the first character of the first word; in "10 type #" it is a
    // character to type.
    if (words.empty() || words[0][0] == '#') continue;
    int64_t at_us = 0;
    if (!ParseMilliseconds(words[0], at_us)) {
      fail("'" + std::string(words[0]) + "' is not a time in milliseconds (such as 1500 or 12.5)");
      break;
    }
    // Compared in microseconds, while previous_time keeps the earlier line's own spelling for the
    // message.
    if (at_us < previous_us) {
      fail("time " + std::string(words[0]) + " is before the previous line's " +
           std::string(previous_time));
      break;
    }
    previous_us = at_us;
    previous_time = words[0];
    if (words.size() < 2) {
      fail("a time needs an action: down, up or type");
      break;
    }
    const std::string_view action = words[1];
    if (action == "down" || action == "up") {
      if (words.size() != 3) {
        fail(std::string(action) + " takes one key: left, right, z, x or space");
        break;
      }
      const KeyName* found = nullptr;
      for (const KeyName& key : kKeys)
        if (words[2] == key.name) found = &key;
      if (!found) {
        fail("unknown key '" + std::string(words[2]) + "' (left, right, z, x or space)");
        break;
      }
      InputEvent event;
      event.at_us = at_us;
      event.key = found->key;
      event.action = action == "down" ? InputAction::Press : InputAction::Release;
      script.events.push_back(event);
      // One "down" makes two events of the same time: "1500 down z" gives a Press of Z and then a
      // Type of 'z', both at 1500000. An "up" gives the Release alone.
      if (action == "down") {
        event.action = InputAction::Type;
        event.ch = found->ch;
        script.events.push_back(event);
      }
    } else if (action == "type") {
      if (words.size() < 3) {
        fail("type needs at least one token");
        break;
      }
      // Every token of the line gets the same time, so their order in the list is what keeps "20
      // type h i return" in sequence.
      for (size_t i = 2; i < words.size() && script.ok(); ++i) {
        const std::optional<uint8_t> ch = TypeToken(words[i]);
        if (!ch) {
          fail("'" + std::string(words[i]) +
               "' is not a type token (one printable ASCII character, return, esc, ctrl-c or "
               "space)");
          break;
        }
        InputEvent event;
        event.at_us = at_us;
        event.action = InputAction::Type;
        event.ch = *ch;
        script.events.push_back(event);
      }
    } else {
      fail("unknown action '" + std::string(action) + "' (down, up or type)");
    }
  }
  // Events gathered before the error are dropped, so that a faulty script is not played halfway.
  if (!script.ok()) script.events.clear();
  return script;
}

}  // namespace gulborin
