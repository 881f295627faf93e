// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/saved_files.h"

namespace gulborin {

namespace {

constexpr std::string_view kScoreFile = "A:\\INV.SCO";
constexpr std::string_view kSpeedFile = "A:\\INV.SPD";
constexpr int32_t kHiScoreFloor = 2000;
constexpr int32_t kDefaultSpeed = 5;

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
