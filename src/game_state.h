// SPDX-License-Identifier: GPL-2.0-or-later
// The one game-state record and the constant tables. Every value of the game lives here
// for the whole run; each operation takes the record by reference.
//
// The original keeps its counters in 16-bit integers; they are held in int here. Every
// one of them stays far inside 16 bits in play, except SpawnClock, which keeps counting
// while no ship may launch and would overflow a 16-bit integer in a long enough wave.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace gulborin {

// The 38 numbers of the program's score data: the mystery ship's value by ShotCounter.
inline constexpr std::array<int, 38> kScoreData = {
    50,  100, 150, 50,  100, 100, 50,  100, 50,  150, 50,  100, 150, 200, 50,  100, 150, 50, 100,
    150, 100, 50,  300, 50,  100, 150, 50,  100, 150, 100, 150, 50,  100, 150, 50,  100, 50, 300};

inline constexpr int kCannonRow = 22;
inline constexpr int kCellMapSize = 3001;  // indexed row * 80 + column

// GameState: the outcome of a tick.
inline constexpr int kPlayOn = 0;
inline constexpr int kCannonDestroyed = 1;
inline constexpr int kQuit = -1;

// The player's shot: idle, flying, struck, then the explosion's frames shown (3..7) until
// the blanking step leaves it idle again.
inline constexpr int kShotIdle = 0;
inline constexpr int kShotFlying = 1;
inline constexpr int kShotStruck = 2;
inline constexpr int kShotBlanked = 8;

struct ShotRecord {
  int State = kShotIdle;
  int Column = 0;
  int Row = 0;
};

struct BombRecord {
  int Column = 0;
  int Row = 0;
  int State = 0;    // 0 free, 1 falling, 2..10 exploding (next ExplosionFrames index)
  int HitKind = 0;  // the ShieldMap state of the piece it struck, or 0
};

struct ShipRecord {
  int State = 0;  // 0 absent, 1 flying right, 2 flying left, 3..70 the hit sequence
  int Column = 0;
};

// Four parallel arrays indexed by invader number 1..55 (element 0 unused).
struct InvaderTableRecord {
  std::array<int, 56> GlyphBase{};
  std::array<int, 56> Column{};
  std::array<int, 56> Row{};
  std::array<int, 56> Points{};  // 0 once destroyed
};

struct Game {
  // --- Kept for the whole run (shell). ---
  int32_t Speed = 0;
  int32_t HiScore = 0;
  int32_t Score = 0;
  int SkipFlag = 0;
  // Set from the moment a game is over with a Score above HiScore until the save of the new
  // high score: an end the player did not ask for saves it then.
  bool HiScoreUnsaved = false;
  std::array<uint8_t, 10> ScoreField{};
  std::array<uint8_t, 10> SpeedField{};

  // --- Constant tables, filled once at start-up. ---
  std::array<int, 39> MysteryScoreTable{};  // 1..38
  std::array<int, 26> RowColours{};         // by screen row 2..25
  std::array<int, 4> ShipTones{};
  std::array<int, 4> ShipScoreTones{};
  std::array<int, 4> MarchTones{};

  // --- Glyph strings (Shift-JIS), filled once at start-up. ---
  std::string CannonGlyph;
  std::string ShotGlyph;
  std::string ShieldTop;
  std::string ShieldBottom;
  std::string MysteryShipGlyphs;
  std::string FullWidthBlank;  // "　": how an actor erases its cell
  std::array<std::string, 6> InvaderGlyphs;
  std::array<std::string, 11> ExplosionFrames;  // 2..10
  std::array<std::string, 4> BombGlyphs;

  // --- Play loop. ---
  int WaveRow = 0;
  int CannonPos = 0;
  int CannonCol = 0;
  int CannonRow = kCannonRow;
  ShotRecord PlayerShot;
  int ShotCounter = 0;
  int GameState = kPlayOn;
  int32_t PollLimit = 0;
  int32_t SpeedDelta = 0;
  uint8_t PollKey = ' ';
  int MoveKey = 0;  // 0 none, 4 left, 6 right
  int FireKey = 0;

  // --- Formation and cell maps. ---
  InvaderTableRecord InvaderTable;
  std::array<int, kCellMapSize> CellMap{};
  std::array<int, kCellMapSize> ShieldMap{};
  int KillCount = 0;

  // --- March. ---
  int MarchCursor = 0;
  int MarchPhase = 0;
  int MarchPeriod = 2;
  int MarchDirection = 0;  // 0 right, 1 left
  int EdgeState = 0;
  int LowestRow = 0;
  int MarchStarted = 0;
  int MarchToneIndex = 0;

  // --- Bombs. ---
  std::array<BombRecord, 4> BombSlot{};  // 1..3
  int ActiveBombSlots = 0;
  int BombCooldown = 0;
  int BombPhase = 0;

  // --- Mystery ship. ---
  ShipRecord MysteryShip;
  int SpawnClock = 0;
  int ShipSide = 0;
  int ShipPhase = 0;
  int ShipToneIndex = 0;

  // --- Glyph set: the user's 48 patterns kept aside, and the game's. ---
  std::array<std::array<uint8_t, 34>, 48> SavedGlyphs{};
  std::array<std::array<uint8_t, 34>, 48> GameGlyphs{};
};

// A CellMap / ShieldMap index.
constexpr int CellIndex(int row, int column) { return row * 80 + column; }

}  // namespace gulborin
