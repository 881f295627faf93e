#include "gulborin.h"

#include "play/tick_loop.h"
#include "play/wave_setup.h"
#include "shell/game_over.h"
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

void RunGulborin(Console& console) {
  Game game;
  try {
    StartUp(console, game);
    Sequence next = Sequence::TitleScreen;
    for (;;) next = RunSequence(console, game, next);
  } catch (const ShutdownRequest&) {
    // The window was closed or the process was told to end: leave as RETURN would.
    console.ClearScreen();
    Shutdown(console, game);
  }
}

}  // namespace gulborin
