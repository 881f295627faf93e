// SPDX-License-Identifier: GPL-2.0-or-later
// The program is a chain of sequences that hand over and never come back. Each sequence
// returns the one that follows; one loop at the entry runs them, so the stack does not
// grow with every game.
#pragma once

namespace gulborin {

enum class Sequence {
  TitleScreen,
  GameStart,
  SetUpWave,
  TickLoop,
  GameOverSequence,
};

}  // namespace gulborin
