#include "console/input/input_script.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace gulborin {

namespace {

// Beyond this many milliseconds (over 31 years of virtual time) a time is taken as a typo.
constexpr int64_t kMaxMilliseconds = 999'999'999'999;

bool IsBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; }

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

// A time exactly as written: whole milliseconds and the digits after the point.
struct WrittenTime {
  int64_t ms = 0;
  std::string_view fraction;

  // Compares the written values exactly (199.9999 is before 200, though both are seen
  // from the same microsecond).
  bool Before(const WrittenTime& other) const {
    if (ms != other.ms) return ms < other.ms;
    const size_t n = std::max(fraction.size(), other.fraction.size());
    for (size_t i = 0; i < n; ++i) {
      const char a = i < fraction.size() ? fraction[i] : '0';
      const char b = i < other.fraction.size() ? other.fraction[i] : '0';
      if (a != b) return a < b;
    }
    return false;
  }
};

bool ParseWrittenTime(std::string_view text, WrittenTime& time) {
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  time.fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
  if (whole.empty() || (dot != std::string_view::npos && time.fraction.empty())) return false;
  time.ms = 0;
  for (const char ch : whole) {
    if (ch < '0' || ch > '9') return false;
    time.ms = time.ms * 10 + (ch - '0');
    if (time.ms > kMaxMilliseconds) return false;
  }
  for (const char ch : time.fraction)
    if (ch < '0' || ch > '9') return false;
  return true;
}

int64_t Microseconds(const WrittenTime& time) {
  int64_t micro = 0;
  bool beyond = false;  // a non-zero digit past the microseconds: round up
  for (size_t i = 0; i < time.fraction.size(); ++i) {
    const int digit = time.fraction[i] - '0';
    if (i < 3) {
      micro = micro * 10 + digit;
    } else if (digit != 0) {
      beyond = true;
    }
  }
  for (size_t i = time.fraction.size(); i < 3; ++i) micro *= 10;
  return time.ms * 1000 + micro + (beyond ? 1 : 0);
}

}  // namespace

std::string Shown(std::string_view word, size_t max_characters) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  size_t characters = 0;
  size_t i = 0;
  while (i < word.size() && characters < max_characters) {
    const auto byte = static_cast<uint8_t>(word[i]);
    // The length of a well-formed UTF-8 sequence starting here, 0 when there is none.
    size_t length = byte < 0x80                    ? 1
                    : byte >= 0xC2 && byte <= 0xDF ? 2
                    : byte >= 0xE0 && byte <= 0xEF ? 3
                    : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                   : 0;
    uint32_t code = length == 1 ? byte : byte & (0x7Fu >> length);
    for (size_t k = 1; k < length; ++k) {
      const auto next = i + k < word.size() ? static_cast<uint8_t>(word[i + k]) : 0;
      if ((next & 0xC0) != 0x80) {
        length = 0;
        break;
      }
      code = code << 6 | (next & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past Unicode are not UTF-8 either.
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
      length = 0;
    }
    const bool control = code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
    if (length == 0 || control || code == '\\') {
      out += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
      i += 1;
    } else {
      out.append(word.substr(i, length));
      i += length;
    }
    ++characters;
  }
  if (i < word.size()) out += "...";
  return out;
}

bool ParseMilliseconds(std::string_view text, int64_t& us) {
  WrittenTime time;
  if (!ParseWrittenTime(text, time)) return false;
  us = Microseconds(time);
  return true;
}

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

bool IsRecording(std::string_view text) {
  const std::string_view first = text.substr(0, text.find('\n'));
  return first.starts_with(kRecordingMark) && first.find(kRecordingWord) != std::string_view::npos;
}

InputScript ParseInputScript(std::string_view text, std::string_view file_name) {
  InputScript script;
  // A recording cut short (the program was killed, the disk filled) may end in a torn line.
  const bool recording = IsRecording(text);
  WrittenTime previous;
  std::string_view previous_text = "0";
  size_t line_number = 0;
  size_t start = 0;
  while (start <= text.size() && script.ok()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    const bool torn = end == text.size() && recording;
    start = end + 1;
    ++line_number;
    const size_t events_before = script.events.size();
    auto fail = [&](const std::string& what) {
      const std::string where = std::string(file_name) + ":" + std::to_string(line_number) + ": ";
      if (torn) {
        script.events.resize(events_before);
        script.note = where + "the last line is incomplete and is left out (" + what + ")";
      } else {
        script.error = where + what;
      }
    };

    const std::vector<std::string_view> words = SplitWords(line);
    if (recording && words.size() >= 2 && words[0] == "#" && words[1] == kDriveWord) {
      // Even a torn line says the recording kept its drive: it plays on that, less the line.
      if (!script.drive) script.drive.emplace();
      RecordedDrive drive = *script.drive;
      std::string why;
      if (!ReadRecordedDriveLine({words.begin() + 2, words.end()}, drive, why)) {
        fail(std::string(kDriveWord) + ": " + why);
        break;
      }
      // Cut short, it may still read ("read-write 2034" of "read-write 20343033...").
      if (torn) {
        fail("it has no line end");
        break;
      }
      *script.drive = std::move(drive);
      continue;
    }
    if (words.empty() || words[0][0] == '#') continue;
    WrittenTime time;
    if (!ParseWrittenTime(words[0], time)) {
      fail(Quoted(words[0]) + " is not a time in milliseconds (such as 1500 or 12.5)");
      break;
    }
    if (time.Before(previous)) {
      fail("time " + Shown(words[0]) + " is before the previous line's " + Shown(previous_text));
      break;
    }
    previous = time;
    previous_text = words[0];
    const int64_t at_us = Microseconds(time);
    if (words.size() < 2) {
      fail("a time needs an action: down, hold, up, type or end");
      break;
    }
    const std::string_view action = words[1];
    if (action == "end") {
      if (words.size() != 2) {
        fail("end takes nothing after it");
        break;
      }
      InputEvent event;
      event.at_us = at_us;
      event.action = InputAction::End;
      script.events.push_back(event);
    } else if (action == "down" || action == "hold" || action == "up") {
      if (words.size() != 3) {
        fail(std::string(action) + " takes one key: left, right, z, x or space");
        break;
      }
      const KeyName* found = nullptr;
      for (const KeyName& key : kKeys)
        if (words[2] == key.name) found = &key;
      if (!found) {
        fail("unknown key " + Quoted(words[2]) + " (left, right, z, x or space)");
        break;
      }
      InputEvent event;
      event.at_us = at_us;
      event.key = found->key;
      event.action = action == "up" ? InputAction::Release : InputAction::Press;
      script.events.push_back(event);
      if (action == "down") {
        InputEvent typed;
        typed.at_us = at_us;
        typed.action = InputAction::Type;
        typed.ch = found->ch;
        script.events.push_back(typed);
      }
    } else if (action == "type") {
      if (words.size() < 3) {
        fail("type needs at least one token");
        break;
      }
      for (size_t i = 2; i < words.size() && script.ok(); ++i) {
        const std::optional<uint8_t> ch = TypeToken(words[i]);
        if (!ch) {
          fail(Quoted(words[i]) +
               " is not a type token (one printable ASCII character, return, esc, ctrl-c, "
               "space, cursor-left/right/up/down or 0xNN)");
          break;
        }
        InputEvent event;
        event.at_us = at_us;
        event.action = InputAction::Type;
        event.ch = *ch;
        script.events.push_back(event);
      }
    } else {
      fail("unknown action " + Quoted(action) + " (down, hold, up, type or end)");
    }
    // The recorder ends every line it writes; one without its end was cut short even when
    // it still reads, and may say less than was written ("type s" of "type space").
    if (torn && script.ok() && script.note.empty()) fail("it has no line end");
  }
  if (!script.ok()) script.events.clear();
  return script;
}

}  // namespace gulborin
