#include "shell/saved_files.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace gulborin {

namespace {

constexpr std::string_view kScoreFile = "A:\\INV.SCO";
constexpr std::string_view kSpeedFile = "A:\\INV.SPD";
constexpr int32_t kHiScoreFloor = 2000;
constexpr int32_t kDefaultSpeed = 5;

bool IsDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

// Opens the file and reads the 10 bytes at offset 0 into the field. Each console operation
// fails on its own under the error trap: a failed open leaves no file, so the read fails
// too and the field keeps what it held.
void OpenAndRead(Console& console, std::string_view dos_path, std::array<uint8_t, 10>& field) {
  console.OpenFile(dos_path);
  std::array<uint8_t, 10> bytes{};
  if (console.ReadBytes(bytes)) field = bytes;
}

// Opens the file, writes the field over its bytes 0 to 9 and closes it: a longer file keeps
// its tail. A failed open makes the write fail; closing a file that never opened does
// nothing.
void OpenWriteClose(Console& console, std::string_view dos_path,
                    const std::array<uint8_t, 10>& field) {
  console.OpenFile(dos_path);
  console.WriteBytes(field);
  console.CloseFile();
}

}  // namespace

std::array<uint8_t, 10> NumberToField(int32_t value) {
  const std::string text = NumberText(value);
  std::array<uint8_t, 10> field;
  field.fill(' ');
  for (size_t i = 0; i < field.size() && i < text.size(); ++i) {
    field[i] = static_cast<uint8_t>(text[i]);
  }
  return field;
}

double ReadNumber(const std::array<uint8_t, 10>& field) {
  size_t at = 0;
  while (at < field.size() && (field[at] == ' ' || field[at] == '\t' || field[at] == '\n')) ++at;
  bool negative = false;
  if (at < field.size() && (field[at] == '+' || field[at] == '-')) {
    negative = field[at] == '-';
    ++at;
  }
  // The number's own characters, digits and at most one decimal point; the first byte that
  // cannot continue it ends the number and whatever follows is ignored.
  std::string number;
  bool has_digit = false;
  bool has_point = false;
  for (; at < field.size(); ++at) {
    const uint8_t byte = field[at];
    if (IsDigit(byte)) {
      has_digit = true;
    } else if (byte == '.' && !has_point) {
      has_point = true;
    } else {
      break;
    }
    number += static_cast<char>(byte);
  }
  if (!has_digit) return 0.0;
  double value = 0.0;
#if defined(__cpp_lib_to_chars)
  std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
#else
  // A standard library without from_chars for doubles (the browser build's): the text holds
  // only digits and one point, which strtod reads alike in the "C" locale the program keeps.
  value = std::strtod(number.c_str(), nullptr);
#endif
  return negative ? -value : value;
}

std::optional<int32_t> RoundToInt32(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  double whole = std::floor(value);
  const double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  if (whole < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      whole > static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<int32_t>(whole);
}

void LoadScoreField(Console& console, Game& game) {
  OpenAndRead(console, kScoreFile, game.ScoreField);
  console.CloseFile();
}

void LoadSpeed(Console& console, Game& game) {
  OpenAndRead(console, kSpeedFile, game.SpeedField);
  // Setting Speed is one step: a value above 0 whose rounding does not fit in 32 bits fails
  // it, and Speed keeps the 1 that start-up gave it.
  const double v = ReadNumber(game.SpeedField);
  if (v > 0.0) {
    if (const std::optional<int32_t> speed = RoundToInt32(v)) game.Speed = *speed;
  } else {
    game.Speed = kDefaultSpeed;
  }
  console.CloseFile();
}

void SetHiScore(Game& game) {
  // A value that does not fit in 32 bits fails this step and HiScore keeps its start value.
  if (const std::optional<int32_t> hi = RoundToInt32(ReadNumber(game.ScoreField))) {
    game.HiScore = *hi;
  }
  if (game.HiScore < kHiScoreFloor) game.HiScore = kHiScoreFloor;
}

void SaveHiScore(Console& console, Game& game) {
  console.SetErrorTrap();
  game.ScoreField = NumberToField(game.HiScore);
  OpenWriteClose(console, kScoreFile, game.ScoreField);
  console.ClearErrorTrap();
  game.HiScoreUnsaved = false;
}

void SaveSpeed(Console& console, Game& game) {
  console.SetErrorTrap();
  game.SpeedField = NumberToField(game.Speed);
  OpenWriteClose(console, kSpeedFile, game.SpeedField);
  console.ClearErrorTrap();
}

}  // namespace gulborin
