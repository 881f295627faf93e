// SPDX-License-Identifier: GPL-2.0-or-later
// A small rig for the invaders' tests: a game record on the console fixture's Console, the real
// wave set-up and the real tick's enemy side.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "console/machine/console.h"
#include "console/machine/shift_jis.h"
#include "console_fixture.h"
#include "game_state.h"
#include "invaders/bombs.h"
#include "invaders/formation.h"
#include "invaders/march.h"
#include "invaders/mystery_ship.h"
#include "invaders/shields.h"
#include "play/tick_loop.h"
#include "play/wave_setup.h"
#include "shell/constant_tables.h"

namespace gulborin::testing {

class InvadersRig : public ConsoleRig {
 public:
  InvadersRig() {
    FillConstantTables(game);
    FillGlyphStrings(game);
    game.CannonPos = 16;
    game.CannonCol = 8;
    game.CannonRow = kCannonRow;
  }

  // The real wave set-up with the formation's top row at waveRow; a row below the lowest any
  // wave starts at is placed afterwards, for the march near the cannon.
  void SetUpWave(int waveRow) {
    game.WaveRow = waveRow - 2;  // the set-up moves it two rows down first
    gulborin::SetUpWave(console, game);
    if (game.WaveRow != waveRow) {
      game.WaveRow = waveRow;
      PlaceFormation(game, 2, waveRow);
    }
  }

  // The real tick's enemy side and its end-of-tick test, without the polls and the cannon.
  void Tick() {
    if (EnemyTick(console, game, bombs)) WaveTicksOver(game);
    ++ticks;
  }
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) Tick();
  }

  // Destroys invader n as the player's shot does.
  void Kill(int n) {
    auto& t = game.InvaderTable;
    game.CellMap[CellIndex(t.Row[n], t.Column[n])] = 0;
    t.Points[n] = 0;
    game.KillCount += 1;
  }

  // The Hz of every Tone since the last Mark.
  std::vector<int> Tones() const { return Numbers("Tone "); }
  // The first number after each operation of that prefix.
  std::vector<int> Numbers(const std::string& prefix) const {
    std::vector<int> out;
    for (const auto& op : Ops(prefix)) out.push_back(std::stoi(op.substr(prefix.size())));
    return out;
  }

  // The JIS code of the full-width character whose left half is at the cell, else 0.
  uint16_t JisAt(int row, int column) const {
    const TextCell& cell = console.Cell(row, column);
    return cell.kind == CellKind::Left ? cell.jis : 0;
  }
  // Nothing shows there: never written, a full-width blank, or two half-width blanks.
  bool Erased(int row, int column) const {
    auto blank = [&](int c) {
      const TextCell& cell = console.Cell(row, c);
      return cell.kind == CellKind::Blank || (cell.kind == CellKind::Half && cell.byte == ' ') ||
             ((cell.kind == CellKind::Left || cell.kind == CellKind::Right) &&
              cell.jis == kFullWidthBlank);
    };
    return blank(column) && blank(column + 1);
  }

  Game game;
  bool bombs = true;  // step the bomb slots in Tick
  int ticks = 0;
};

}  // namespace gulborin::testing
