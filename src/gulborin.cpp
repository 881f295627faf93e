// SPDX-License-Identifier: GPL-2.0-or-later
#include "gulborin.h"

#include <algorithm>

#include "play/tick_loop.h"
#include "play/wave_setup.h"
#include "shell/game_over.h"
#include "shell/saved_files.h"
#include "shell/start_up.h"
#include "shell/title_screen.h"

namespace gulborin {

Sequence RunSequence(Console& console, Game& game, Sequence sequence) {
  switch (sequence) {
    case Sequence::TitleScreen:
      return TitleScreen(console, game);
    case Sequence::GameStart:
      return GameStart(console, game);
    case Sequence::SetUpWave:
      return SetUpWave(console, game);
    case Sequence::TickLoop:
      return TickLoop(console, game);
    case Sequence::GameOverSequence:
      return GameOverSequence(console, game);
  }
  return Sequence::TitleScreen;
}

void RunSequences(Console& console, Game& game, Sequence first) {
  try {
    for (Sequence next = first;;) next = RunSequence(console, game, next);
  } catch (const ShutdownRequest&) {
    // The window was closed or the process was told to end: leave as RETURN would, but
    // keep a high score from a game that is over (RETURN there is the player's choice).
    if (game.HiScoreUnsaved) {
      game.HiScore = std::max(game.HiScore, game.Score);
      SaveHiScore(console, game);
    }
    console.ClearScreen();
    Shutdown(console, game);
  }
}

void RunGulborin(Console& console) {
  Game game;
  StartUp(console, game);  // it never waits, so no host's request can arrive within it
  RunSequences(console, game, Sequence::TitleScreen);
}

}  // namespace gulborin
