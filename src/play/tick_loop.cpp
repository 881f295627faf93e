// SPDX-License-Identifier: GPL-2.0-or-later
#include "play/tick_loop.h"

#include <cstdint>
#include <limits>
#include <string>

#include "console/machine/shift_jis.h"
#include "invaders/bombs.h"
#include "invaders/march.h"
#include "invaders/mystery_ship.h"
#include "play/cannon.h"
#include "play/destruction.h"
#include "play/keyboard.h"
#include "shell/start_up.h"

namespace gulborin {

namespace {

constexpr int kMessageRow = 12;
constexpr int kMessageColumn = 30;

}  // namespace

void SpeedChange(Console& console, Game& game) {
  static const std::string kFaster = Sjis("スピードアップ(");
  static const std::string kSlower = Sjis("スピードダウン(");
  static const std::string kClose = ") ";
  static const std::string kWipe(20, ' ');

  // At the floor a faster request is dropped without a word.
  if (game.Speed <= 1 && game.SpeedDelta == -1) game.SpeedDelta = 0;
  // The original adds without a ceiling; a saved Speed at the top of the 32-bit range would
  // overflow, so a slower request there is dropped the same way.
  if (game.Speed == std::numeric_limits<int32_t>::max() && game.SpeedDelta == 1) {
    game.SpeedDelta = 0;
  }

  console.SetColour(7);
  if (game.SpeedDelta == -1) {
    game.Speed -= 1;
    console.Locate(kMessageRow, kMessageColumn);
    console.PrintText(kFaster);
    console.PrintNumber(game.Speed);
    console.PrintText(kClose);
  }
  if (game.SpeedDelta == 1) {
    game.Speed += 1;
    console.Locate(kMessageRow, kMessageColumn);
    console.PrintText(kSlower);
    console.PrintNumber(game.Speed);
    console.PrintText(kClose);
  }
  if (game.SpeedDelta != 0) {
    console.Tone(1000, 2.0);
    console.Pause(1);  // a key cuts it short and stays for the next poll
    console.Locate(kMessageRow, kMessageColumn);
    console.PrintText(kWipe);
  }
}

bool Tick(Console& console, Game& game) {
  // Start of polling.
  game.MoveKey = 0;
  game.FireKey = 0;
  game.SpeedDelta = 0;
  game.PollLimit = game.Speed;

  // The polls; a Speed of 0 or less makes none. The count is wider than PollLimit so that
  // the loop cannot overflow at the top of the range.
  for (int64_t n = 1; n <= game.PollLimit; ++n) {
    if (Poll(console, game)) break;
  }

  if (game.PollKey == kKeyReturn) {
    console.Beep();
    console.ClearScreen();
    Shutdown(console, game);
  }

  if (game.SpeedDelta != 0) SpeedChange(console, game);

  if (game.PollKey == kKeyEsc || game.PollKey == kKeyCtrlC) {
    game.GameState = kQuit;
    console.Beep();
    return true;
  }

  // Until the first pass of the march has ended the cannon can neither move nor fire.
  if (game.MarchStarted == 0) {
    game.MoveKey = 0;
    game.FireKey = 0;
  }

  // The formation has reached the cannon's row: the rest of the tick does not run.
  if (!EnemyTick(console, game, true)) return true;

  CannonStep(console, game);
  return WaveTicksOver(game);
}

bool EnemyTick(Console& console, Game& game, bool stepBombs) {
  ShipTick(console, game);

  MarchTick(console, game);
  if (game.GameState == kCannonDestroyed) return false;

  game.ShipToneIndex += 1;
  if (game.ShipToneIndex > 3) game.ShipToneIndex = 1;
  game.BombPhase += 1;
  if (game.BombPhase > 4) game.BombPhase = 1;
  if (stepBombs) {
    for (int k = 1; k <= game.ActiveBombSlots; ++k) BombStep(console, game, k, game.BombPhase);
  }
  return true;
}

bool WaveTicksOver(Game& game) {
  // A wave ends only once the last invader is down and the shot's explosion has run out.
  if (game.PlayerShot.State == kShotIdle && game.KillCount == 55) return true;
  if (game.KillCount == 54) game.MarchPeriod = 1;
  return game.GameState == kCannonDestroyed;
}

Sequence HandOver(Console& console, Game& game) {
  // By GameState: a bomb that destroys the cannon in the tick in which the wave would end
  // wins over the new wave.
  if (game.GameState == kCannonDestroyed) {
    DestroyCannon(console, game);
    console.Pause(1);
    return Sequence::GameOverSequence;
  }
  if (game.GameState == kQuit) {
    console.Pause(1);
    return Sequence::GameOverSequence;
  }
  return Sequence::SetUpWave;
}

Sequence TickLoop(Console& console, Game& game) {
  while (!Tick(console, game)) {
  }
  return HandOver(console, game);
}

}  // namespace gulborin
