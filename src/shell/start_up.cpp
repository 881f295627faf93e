// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/start_up.h"

#include "glyphs/glyph_set.h"
#include "shell/constant_tables.h"
#include "shell/saved_files.h"

namespace gulborin {

void StartUp(Console& console, Game& game) {
  FillConstantTables(game);
  console.SetScreen();
  // The glyph strings, with Speed's start value between their two halves in the original;
  // nothing reads either before the saved files are loaded, so the strings go in one call.
  FillGlyphStrings(game);
  game.Speed = 1;

  // The error trap spans the file loads, the glyph installation and HiScore: a failing
  // step there is passed over silently and the next one runs.
  console.SetErrorTrap();
  LoadScoreField(console, game);
  console.SetErrorTrap();
  LoadSpeed(console, game);
  InstallGlyphs(console, game);
  SetHiScore(game);
  console.ClearErrorTrap();
}

void Shutdown(Console& console, Game& game) {
  RestoreGlyphs(console, game);
  SaveSpeed(console, game);
  console.EndProgram();
}

}  // namespace gulborin
