// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/input/input_script.h"

#include <array>
#include <optional>
#include <utility>

#include "console/support/shown_text.h"
#include "console/support/time_text.h"

namespace gulborin {

namespace {

// The carriage return counts as blank, so a file with CRLF line ends gives the same words as one
// with plain newlines.
bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }

// The words are views into the line, not copies, and hold only as long as the script text does.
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

// One row serves both directions: ParseInputScript looks up the name, HeldKeyText the key. The
// character is used by "down" alone.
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

// Characters with names of their own; every other byte outside printable ASCII is 0xNN.
constexpr std::array<std::pair<std::string_view, uint8_t>, 8> kNamedCharacters{{
    {"return", kKeyReturn},
    {"esc", kKeyEsc},
    {"ctrl-c", kKeyCtrlC},
    {"space", ' '},
    {"cursor-right", kKeyCursorRight},
    {"cursor-left", kKeyCursorLeft},
    {"cursor-up", kKeyCursorUp},
    {"cursor-down", kKeyCursorDown},
}};

int HexDigit(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

// A lone printable character stands for itself, so "0" is the digit and only the four-character
// form is hexadecimal: "0x1B" gives 1 * 16 + 11 = 27. A space cannot come as itself, since
// SplitWords removes it, and so needs its name.
std::optional<uint8_t> TypeToken(std::string_view token) {
  for (const auto& [name, ch] : kNamedCharacters)
    if (token == name) return ch;
  if (token.size() == 1 && token[0] > 0x20 && token[0] < 0x7F)
    return static_cast<uint8_t>(token[0]);
  if (token.size() == 4 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
    const int hi = HexDigit(token[2]);
    const int lo = HexDigit(token[3]);
    if (hi >= 0 && lo >= 0) return static_cast<uint8_t>(hi * 16 + lo);
  }
  return std::nullopt;
}

std::string Quoted(std::string_view word) { return "'" + Shown(word) + "'"; }

// The first line a recording starts with (the rest of the line names the version).
constexpr std::string_view kRecordingMark = "# gulborin ";
constexpr std::string_view kRecordingWord = " recording";
// A recording's header line of what start-up found on drive A: "# drive-a ...".
constexpr std::string_view kDriveWord = "drive-a";

}  // namespace

// Names are tried first, so a space is written as "space"; as a bare blank it would vanish when
// the line is split into words.
std::string TypeTokenText(uint8_t ch) {
  for (const auto& [name, named] : kNamedCharacters)
    if (ch == named) return std::string(name);
  if (ch > 0x20 && ch < 0x7F) return std::string(1, static_cast<char>(ch));
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[ch >> 4] + kHex[ch & 15];
}

std::string_view HeldKeyText(HeldKey key) {
  for (const KeyName& name : kKeys)
    if (name.key == key) return name.name;
  return "?";
}

namespace {

InputEvent Event(int64_t at_us, InputAction action) {
  InputEvent event;
  event.at_us = at_us;
  event.action = action;
  return event;
}

// down, hold and up: the key's events; false with what is wrong.
bool ReadKeyAction(const std::vector<std::string_view>& words, int64_t at_us,
                   std::vector<InputEvent>& events, std::string& what) {
  const std::string_view action = words[1];
  if (words.size() != 3) {
    what = std::string(action) + " takes one key: left, right, z, x or space";
    return false;
  }
  const KeyName* found = nullptr;
  for (const KeyName& key : kKeys)
    if (words[2] == key.name) found = &key;
  if (!found) {
    what = "unknown key " + Quoted(words[2]) + " (left, right, z, x or space)";
    return false;
  }
  InputEvent event = Event(at_us, action == "up" ? InputAction::Release : InputAction::Press);
  event.key = found->key;
  events.push_back(event);
  if (action == "down") {
    InputEvent typed = Event(at_us, InputAction::Type);
    typed.ch = found->ch;
    events.push_back(typed);
  }
  return true;
}

// type: one event a token; false with what is wrong (the tokens before it are kept).
bool ReadTypeAction(const std::vector<std::string_view>& words, int64_t at_us,
                    std::vector<InputEvent>& events, std::string& what) {
  if (words.size() < 3) {
    what = "type needs at least one token";
    return false;
  }
  for (size_t i = 2; i < words.size(); ++i) {
    const std::optional<uint8_t> ch = TypeToken(words[i]);
    if (!ch) {
      what = Quoted(words[i]) +
             " is not a type token (one printable ASCII character, return, esc, ctrl-c, "
             "space, cursor-left/right/up/down or 0xNN)";
      return false;
    }
    InputEvent event = Event(at_us, InputAction::Type);
    event.ch = *ch;
    events.push_back(event);
  }
  return true;
}

// The events of a timed line's action; false with what is wrong.
bool ReadAction(const std::vector<std::string_view>& words, int64_t at_us,
                std::vector<InputEvent>& events, std::string& what) {
  if (words.size() < 2) {
    what = "a time needs an action: down, hold, up, type or end";
    return false;
  }
  const std::string_view action = words[1];
  if (action == "end") {
    if (words.size() != 2) {
      what = "end takes nothing after it";
      return false;
    }
    events.push_back(Event(at_us, InputAction::End));
    return true;
  }
  if (action == "down" || action == "hold" || action == "up")
    return ReadKeyAction(words, at_us, events, what);
  if (action == "type") return ReadTypeAction(words, at_us, events, what);
  what = "unknown action " + Quoted(action) + " (down, hold, up, type or end)";
  return false;
}

// Looks at the first line alone; the same words further down do not make a text a recording.
bool IsRecording(std::string_view text) {
  const std::string_view first = text.substr(0, text.find('\n'));
  return first.starts_with(kRecordingMark) && first.find(kRecordingWord) != std::string_view::npos;
}

// Reads a script line by line, remembering the time of the last timed line.
class ScriptReader {
 public:
  ScriptReader(std::string_view file_name, bool recording)
      : file_name_(file_name), recording_(recording) {}

  // Reads one line; false when reading stops there. A torn line is a recording's last,
  // without its line end.
  bool Line(std::string_view line, bool torn);

  InputScript script;

 private:
  bool Timed(const std::vector<std::string_view>& words, std::string& what);

  std::string_view file_name_;
  bool recording_;
  size_t line_number_ = 0;
  WrittenTime previous_;
  std::string_view previous_text_ = "0";
};

bool ScriptReader::Line(std::string_view line, bool torn) {
  ++line_number_;
  const size_t events_before = script.events.size();
  const std::vector<std::string_view> words = SplitWords(line);
  std::string what;
  if (recording_ && words.size() >= 2 && words[0] == "#" && words[1] == kDriveWord) {
    // Even a torn line says the recording kept its drive: it plays on that, less the line.
    if (!script.drive) script.drive.emplace();
    RecordedDrive drive = *script.drive;
    std::string why;
    if (!ReadRecordedDriveLine({words.begin() + 2, words.end()}, drive, why)) {
      what = std::string(kDriveWord) + ": " + why;
    } else if (!torn) {
      *script.drive = std::move(drive);
      return true;
    } else {
      // Cut short, it may still read ("read-write 2034" of "read-write 20343033...").
      what = "it has no line end";
    }
  } else if (words.empty() || words[0][0] == '#') {
    return true;
  } else if (Timed(words, what)) {
    if (!torn) return true;
    // The recorder ends every line it writes; one without its end was cut short even when
    // it still reads, and may say less than was written ("type s" of "type space").
    what = "it has no line end";
  }
  const std::string where = std::string(file_name_) + ":" + std::to_string(line_number_) + ": ";
  if (torn) {
    script.events.resize(events_before);
    script.note = where + "the last line is incomplete and is left out (" + what + ")";
  } else {
    script.error = where + what;
  }
  return false;
}

bool ScriptReader::Timed(const std::vector<std::string_view>& words, std::string& what) {
  WrittenTime time;
  if (!ParseWrittenTime(words[0], time)) {
    what = Quoted(words[0]) + " is not a time in milliseconds (such as 1500 or 12.5)";
    return false;
  }
  if (time.Before(previous_)) {
    what = "time " + Shown(words[0]) + " is before the previous line's " + Shown(previous_text_);
    return false;
  }
  previous_ = time;
  previous_text_ = words[0];
  return ReadAction(words, time.Microseconds(), script.events, what);
}

}  // namespace

InputScript ParseInputScript(std::string_view text, std::string_view file_name) {
  // A recording cut short (the program was killed, the disk filled) may end in a torn line.
  const bool recording = IsRecording(text);
  ScriptReader reader(file_name, recording);
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const bool torn = end == text.size() && recording;
    if (!reader.Line(text.substr(start, end - start), torn)) break;
    start = end + 1;
  }
  InputScript script = std::move(reader.script);
  if (!script.ok()) script.events.clear();
  return script;
}

}  // namespace gulborin
