// SPDX-License-Identifier: GPL-2.0-or-later
// The game as a whole: start-up, the hand-over loop, and Shutdown on every way out.
#pragma once

#include "console/machine/console.h"
#include "game_state.h"
#include "sequence.h"

namespace gulborin {

// Runs the program on a console until it ends: it leaves only by EndProgram's ProgramEnd,
// which the entry catches. A host's ShutdownRequest ends it through Shutdown.
[[noreturn]] void RunGulborin(Console& console);

// Runs the sequences from `first` on until the program ends; a host's ShutdownRequest ends
// it through Shutdown, after the save of a high score the game had taken but not yet saved.
[[noreturn]] void RunSequences(Console& console, Game& game, Sequence first);

// Runs one sequence and returns the one it hands over to.
Sequence RunSequence(Console& console, Game& game, Sequence sequence);

}  // namespace gulborin
