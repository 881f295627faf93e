// SPDX-License-Identifier: GPL-2.0-or-later
#include "invaders/mystery_ship.h"

#include "console/machine/shift_jis.h"
#include "shell/score_panel.h"

namespace gulborin {

namespace {

constexpr int kShipRow = 3;
constexpr int kShipColour = 7;
constexpr int kLaunchClock = 1000;
constexpr int kClockAfterLaunch = 200;
constexpr int kNoLaunchKills = 48;  // no launch once this many invaders are down
constexpr int kRightStart = 2;
constexpr int kLeftStart = 76;
constexpr int kRightmost = 76;
constexpr int kLeftmost = 2;
constexpr double kShipToneDuration = 0.2;

}  // namespace

void ShipTick(Console& console, Game& game) {
  game.SpawnClock += 1;
  auto& ship = game.MysteryShip;
  if (game.ShipPhase == 0 && game.SpawnClock > kLaunchClock && ship.State == 0 &&
      game.KillCount < kNoLaunchKills) {
    game.SpawnClock = kClockAfterLaunch;
    game.ShipSide = 1 - game.ShipSide;
    if (game.ShipSide == 0) {
      ship.State = 1;
      ship.Column = kRightStart;
    } else {
      ship.State = 2;
      ship.Column = kLeftStart;
    }
  }
  // A launch needs phase 0 and the phase is 1 right after, so a new ship moves at once.
  game.ShipPhase += 1;
  if (game.ShipPhase > 6) game.ShipPhase = 0;
  if (ship.State > 0) {
    ShipStep(console, game, ship.State, game.ShipPhase);
    // The hum also sounds in the tick the ship leaves the screen or its value is erased:
    // the state is 0 by then, which the original's test lets through.
    if (ship.State <= 2) {
      console.Tone(game.ShipTones[game.ShipToneIndex], kShipToneDuration);
    }
  }
}

void ShipStep(Console& console, Game& game, int& state, int phase) {
  auto& ship = game.MysteryShip;
  const int oldColumn = ship.Column;
  if (state == 1 && phase == 1) {
    ship.Column += 2;
    if (ship.Column > kRightmost) state = 0;
  }
  if (state == 2 && phase == 1) {
    ship.Column -= 2;
    if (ship.Column < kLeftmost) state = 0;
  }
  console.SetColour(kShipColour);
  if (ship.Column != oldColumn) {
    console.Locate(kShipRow, oldColumn);
    console.PrintText(game.FullWidthBlank + game.FullWidthBlank);
  }
  if (state == 0) return;
  if (state <= 2) {
    console.Locate(kShipRow, ship.Column);
    console.PrintText(game.MysteryShipGlyphs);
  }
  auto& shot = game.PlayerShot;
  if (state <= 2 && shot.State == kShotFlying && shot.Row == kShipRow &&
      (shot.Column == ship.Column || shot.Column == ship.Column + 2)) {
    shot.State = kShotStruck;
    state = 3;
  }
  console.Locate(kShipRow, ship.Column);
  if (state == 3) {
    console.PrintText(Glyph(0x7630) + Glyph(0x7630));
  } else if (state == 5) {
    console.PrintText(Glyph(0x7631) + Glyph(0x7631));
  } else if (state == 7) {
    console.PrintText(Glyph(0x7632) + Glyph(0x7632));
  } else if (state == 9) {
    console.PrintText(game.FullWidthBlank + game.FullWidthBlank);
  } else if (state == 11) {
    // The value comes from the shots fired by now, not at the hit: a shot fired during the
    // burst already counts, as in the original.
    console.SetColour(kShipColour);
    const int value = game.MysteryScoreTable[game.ShotCounter];
    console.PrintNumber(value);
    game.Score += value;
    DrawScore(console, game);
  } else if (state >= 12 && state <= 69) {
    console.Tone(game.ShipScoreTones[state % 4], kShipToneDuration);
  } else if (state == 70) {
    console.PrintText("    ");
    state = 0;
  }
  if (state >= 3) state += 1;
}

}  // namespace gulborin
