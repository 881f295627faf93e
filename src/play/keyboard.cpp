// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/keyboard.h"

namespace gulborin {

namespace {

// Key groups and bits of the keyboard BIOS key-state call.
constexpr int kCursorGroup = 0x07;
constexpr uint8_t kCursorLeftBit = 0x08;
constexpr uint8_t kCursorRightBit = 0x10;
constexpr int kLetterGroup = 0x05;
constexpr uint8_t kZBit = 0x02;
constexpr uint8_t kXBit = 0x04;
constexpr int kSpaceGroup = 0x06;
constexpr uint8_t kSpaceBit = 0x10;

}  // namespace

bool Poll(Console& console, Game& game) {
  const int key = console.ReadKey();
  game.PollKey = key == kNoKey ? static_cast<uint8_t>(' ') : static_cast<uint8_t>(key);

  if (game.PollKey == '+' || game.PollKey == ';') game.SpeedDelta = -1;
  if (game.PollKey == '-') game.SpeedDelta = 1;

  // Sensed on every poll, also on the one that ends the tick's polling.
  game.MoveKey |= SenseMove(console);
  game.FireKey |= SenseFire(console);

  return game.PollKey == kKeyReturn || game.PollKey == kKeyEsc || game.PollKey == kKeyCtrlC ||
         game.PollKey == '!';
}

int SenseMove(Console& console) {
  const uint8_t cursor = console.KeyGroupState(kCursorGroup);
  if (cursor & kCursorLeftBit) return 4;
  if (cursor & kCursorRightBit) return 6;
  // Z and X are asked for only when no cursor key is held.
  const uint8_t letters = console.KeyGroupState(kLetterGroup);
  if (letters & kZBit) return 4;
  if (letters & kXBit) return 6;
  return 0;
}

int SenseFire(Console& console) { return (console.KeyGroupState(kSpaceGroup) & kSpaceBit) ? 1 : 0; }

}  // namespace gulborin
