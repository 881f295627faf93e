// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/game_over.h"

#include <string>

#include "console/machine/shift_jis.h"
#include "shell/paced_line.h"
#include "shell/saved_files.h"
#include "shell/score_panel.h"
#include "shell/start_up.h"

namespace gulborin {

Sequence GameOverSequence(Console& console, Game& game) {
  static const std::string kGameOver = Sjis("★★★　ＧＡＭＥ　ＯＶＥＲ　★★★");
  // The last half-width blank is never written: the line is 43 bytes, written two a step.
  static const std::string kNewHiScore = Sjis("　あなたの得点は、今までの最高得点です！！ ");

  // From here on an end the player did not ask for keeps a score that beats the high score,
  // though the game takes it only after the line and the fanfare (RETURN, or a quit, is the
  // player's own end and keeps nothing).
  if (game.GameState != kQuit && game.Score > game.HiScore) game.HiScoreUnsaved = true;
  // Keys pressed in the last moments of play must not skip or end the game-over line.
  for (int i = 0; i < 64; ++i) console.ReadKey();
  console.SetColour(12);
  PacedLine(console, game, kGameOver, 10, 2000);
  console.SetColour(7);
  if (game.GameState == kQuit) {
    // A quit ends the program here: the scores are not compared and nothing is saved.
    console.ClearScreen();
    Shutdown(console, game);
  }
  if (game.Score > game.HiScore) {
    for (int round = 0; round < 4; ++round) {
      for (int hz = 5000; hz >= 200; hz -= 200) console.Tone(hz, 0.2);
    }
    game.HiScore = game.Score;
    game.HiScoreUnsaved = true;
    DrawHiScore(console, game);
    console.SetColour(31);
    PacedLine(console, game, kNewHiScore, 13, 0);
    console.SetColour(7);
    for (int hz = 100; hz <= 3000; hz += 10) console.Tone(hz, 0.2);
    SaveHiScore(console, game);
    console.Pause(2);
  }
  console.Pause(2);
  console.ClearScreen();
  console.Pause(1);
  return Sequence::TitleScreen;
}

}  // namespace gulborin
