// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "console/machine/console.h"
#include "game_state.h"
#include "sequence.h"

namespace gulborin {

// Ticks until the wave is cleared (-> SetUpWave), the cannon is destroyed (DestroyCannon,
// the pause, -> GameOverSequence) or the player quits (the pause, -> GameOverSequence).
// RETURN ends the program.
Sequence TickLoop(Console& console, Game& game);

// One tick: the polls, the speed change, the mystery ship, the march, the bombs and the
// cannon, then the end-of-tick test; true when the wave's ticks are over (the caller then
// hands over by GameState and KillCount).
bool Tick(Console& console, Game& game);

// The enemy side's share of a tick: the mystery ship, the march, then the hum index, the
// bomb phase and the bombs (with stepBombs; a test of the march alone leaves them out).
// False when the march has reached the cannon's row, which ends the tick there.
bool EnemyTick(Console& console, Game& game, bool stepBombs);
// The end-of-tick test, which also quickens the march for the last invader.
bool WaveTicksOver(Game& game);

// The hand-over once the wave's ticks are over: DestroyCannon and the pause (GameState 1),
// the pause (GameState -1), or straight to the next wave.
Sequence HandOver(Console& console, Game& game);

// The speed change the polls asked for, with its message, tone and pause.
void SpeedChange(Console& console, Game& game);

}  // namespace gulborin
