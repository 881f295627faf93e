// SPDX-License-Identifier: GPL-2.0-or-later
// A whole game through two cleared waves into the third, played by the real binary on the
// headless console from an input script. The script is found at test time: a bot plays the
// game in-process (it looks at the game record between ticks, as a player looks at the
// screen, and tries a shot or a step on a scratch copy of the record before it commits to
// it), and every key change it makes becomes a line of the script. The checks then read the
// binary's trace alone, against the rules of the hand-over from one wave to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/machine/console.h"
#include "console/headless/headless_host.h"
#include "console/input/input_event.h"
#include "console/input/input_timeline.h"
#include "game_state.h"
#include "gulborin.h"
#include "play/tick_loop.h"
#include "sequence.h"
#include "shell/start_up.h"
#include "shell_fixture.h"

namespace gulborin {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const std::string kSpeedFile = " 1        ";  // one poll a tick: the quickest game

// ---------------------------------------------------------------------------------------
// The bot and the search for a script.

// The script line of a key change.
void AddScriptLine(std::string& script, const InputEvent& event, std::string_view what) {
  char ms[32];
  std::snprintf(ms, sizeof ms, "%lld.%03lld ", static_cast<long long>(event.at_us / 1000),
                static_cast<long long>(event.at_us % 1000));
  script += ms;
  script += what;
  script += '\n';
}

struct Variant {
  int lead;            // columns ahead of the target invader, in the march's direction
  int patience;        // ticks at the target column without a sure hit before firing anyway
  int wave2_wait;      // ticks of wave 2 spent only dodging (and hunting a ship)
  unsigned tie_break;  // seed for choosing between equally near targets
};

struct Keys {
  int move = 0;  // -1 left, 0 none, +1 right
  bool fire = false;
};

class Bot {
 public:
  explicit Bot(const Variant& variant) : variant_(variant), random_(variant.tie_break) {}

  // The keys to hold in the next tick.
  Keys Decide(const Game& g, int wave, int tick_in_wave, bool fire_held) {
    Keys keys{0, fire_held};
    if (g.MarchStarted == 0) return keys;
    const int here = g.CannonCol;
    const bool waiting = wave == 2 && tick_in_wave < variant_.wave2_wait;
    const bool ship_flying = g.MysteryShip.State == 1 || g.MysteryShip.State == 2;

    int target = here;
    if (ship_flying) {
      // The shot needs about 19 ticks to reach row 3; the ship moves 2 columns in 7.
      target = g.MysteryShip.Column + (g.MysteryShip.State == 1 ? 6 : -6);
    } else if (!waiting) {
      target = InvaderTarget(g, here);
    }
    target = std::clamp(target, 2, 76);
    keys.move = target < here ? -1 : target > here ? 1 : 0;

    if (BombNear(g, here)) keys.move = SafeMove(g, keys.move, fire_held);

    if (g.PlayerShot.State == kShotIdle) {
      const Outcome tried = TryFire(g, keys.move);
      const bool sure = tried.ship_hit || (tried.kill && !waiting);
      if (here == target) {
        ++idle_at_target_;
      } else {
        idle_at_target_ = 0;
      }
      keys.fire = sure || (!waiting && !ship_flying && idle_at_target_ >= variant_.patience);
      if (keys.fire) idle_at_target_ = 0;
    }
    return keys;
  }

 private:
  struct Outcome {
    bool destroyed = false;
    bool kill = false;
    bool ship_hit = false;
  };

  int InvaderTarget(const Game& g, int here) {
    const int ahead = g.MarchDirection == 0 ? variant_.lead : -variant_.lead;
    int best = here;
    int best_distance = 1 << 20;
    for (int n = 1; n <= 55; ++n) {
      if (g.InvaderTable.Points[n] <= 0) continue;
      const int column = std::clamp(g.InvaderTable.Column[n] + ahead, 2, 76);
      const int distance = std::abs(column - here) * 4 + static_cast<int>(random_() % 4);
      if (distance < best_distance) {
        best_distance = distance;
        best = column;
      }
    }
    return best;
  }

  static bool BombNear(const Game& g, int here) {
    for (int k = 1; k <= 3; ++k) {
      const BombRecord& bomb = g.BombSlot[k];
      if (bomb.State == 1 && bomb.Row >= 8 && std::abs(bomb.Column - here) <= 10) return true;
    }
    return false;
  }

  // Plays ticks on a copy of the record, with the keys of each tick given by `keys_at`.
  template <typename KeysAt>
  Outcome Try(const Game& g, int ticks, KeysAt keys_at) {
    Game copy = g;
    const int ship_before = g.MysteryShip.State;
    Outcome outcome;
    for (int t = 0; t < ticks; ++t) {
      const Keys keys = keys_at(t);
      Keyboard& board = scratch_.Keys();
      board.ReleaseAll();
      if (keys.move < 0) board.Press(HeldKey::Left);
      if (keys.move > 0) board.Press(HeldKey::Right);
      if (keys.fire) board.Press(HeldKey::Space);
      const bool over = Tick(scratch_, copy);
      outcome.destroyed |= copy.GameState == kCannonDestroyed;
      outcome.kill |= copy.KillCount > g.KillCount;
      outcome.ship_hit |= ship_before <= 2 && copy.MysteryShip.State >= 3;
      if (over || outcome.destroyed) break;
      if (t > 0 && copy.PlayerShot.State == kShotIdle && keys_at(0).fire) break;
    }
    return outcome;
  }

  Outcome TryFire(const Game& g, int move) {
    return Try(g, 24, [&](int t) { return Keys{t == 0 ? move : 0, t == 0}; });
  }

  // The move nearest the wish after which some steady course keeps the cannon alive.
  int SafeMove(const Game& g, int wish, bool fire_held) {
    const int order[3][3] = {{-1, 0, 1}, {0, -1, 1}, {1, 0, -1}};
    for (const int move : order[wish + 1]) {
      for (const int then : {0, move, -move}) {
        const Outcome outcome = Try(g, 20, [&](int t) {
          return Keys{t == 0 ? move : then, fire_held && t == 0};
        });
        if (!outcome.destroyed) return move;
      }
    }
    return wish;
  }

  Variant variant_;
  std::mt19937 random_;
  HeadlessHost scratch_host_{HeadlessOptions{}};  // the console on which the bot tries its moves
  Console scratch_{scratch_host_, ConsoleConfig{}};
  int idle_at_target_ = 0;
};

struct Found {
  bool cleared_two = false;
  std::string script;
  std::string trace;
  int64_t end_us = 0;
};

// Plays a game in-process with the bot until the third wave's first pass has ended (or the
// cannon is lost, or time runs out), writing the script as it goes.
Found PlayWithBot(const Variant& variant, const std::filesystem::path& drive) {
  // The bot's keys reach the game as a script's do, each at the moment its line names.
  HeadlessHost host{HeadlessOptions{}};
  std::string script;
  auto add = [&](const InputEvent& event, std::string_view what) {
    AddScriptLine(script, event, what);
    host.Add(event);
  };
  std::ostringstream trace;
  Found found;
  {
    Console console(host, ConsoleConfig{drive, &trace, true, HeadlessUserGlyph, {}});
    add(InputEvent{1, InputAction::Type, HeldKey::Space, ' '}, "type space");
    Bot bot(variant);
    Game game;
    try {
      StartUp(console, game);
      Sequence next = Sequence::TitleScreen;
      int wave = 0;
      while (next != Sequence::TickLoop) next = RunSequence(console, game, next);
      for (;;) {
        ++wave;
        for (int tick = 0;; ++tick) {
          if (tick > 20000) return found;  // a stalemate: no use
          if (wave == 3 && game.MarchStarted == 1) {
            found.cleared_two = true;
            found.end_us = console.Now();
            break;
          }
          const bool fire_held = console.Keys().Held(HeldKey::Space);
          const Keys keys = bot.Decide(game, wave, tick, fire_held);
          const InputEvent at{console.Now() + 1, InputAction::Press, HeldKey::Space, 0};
          auto set = [&](HeldKey key, bool down, std::string_view name) {
            if (console.Keys().Held(key) == down) return;
            InputEvent event = at;
            event.action = down ? InputAction::Press : InputAction::Release;
            event.key = key;
            add(event, std::string(down ? "hold " : "up ") + std::string(name));
          };
          set(HeldKey::Left, keys.move < 0, "left");
          set(HeldKey::Right, keys.move > 0, "right");
          set(HeldKey::Space, keys.fire, "space");
          if (Tick(console, game)) break;
        }
        if (found.cleared_two) break;
        if (game.GameState != kPlayOn) return found;  // the cannon is lost
        // A cleared wave hands over at once, as the tick loop does.
        RunSequence(console, game, Sequence::SetUpWave);
      }
    } catch (const ProgramEnd&) {
      return found;
    }
  }
  found.script = script;
  found.trace = trace.str();
  return found;
}

// ---------------------------------------------------------------------------------------
// Reading a trace.

struct TraceLine {
  int64_t us = 0;
  std::string op;
  std::string args;
};

std::vector<TraceLine> ParseTrace(const std::string& text) {
  std::vector<TraceLine> lines;
  for (const testing::TracedOp& traced : testing::ReadTrace(text)) {
    const size_t op_end = traced.op.find(' ');
    TraceLine parsed;
    parsed.us = traced.at_us;
    parsed.op = traced.op.substr(0, op_end);
    if (op_end != std::string::npos) parsed.args = traced.op.substr(op_end + 1);
    lines.push_back(parsed);
  }
  return lines;
}

// The value table of the mystery ship, by shots fired in the wave.
constexpr std::array<int, 39> kShipValues = {
    0,   50,  100, 150, 50, 100, 100, 50, 100, 50,  150, 50,  100, 150, 200, 50, 100, 150, 50, 100,
    150, 100, 50,  300, 50, 100, 150, 50, 100, 150, 100, 150, 50,  100, 150, 50, 100, 50,  300};

// The shot counter after `fired` shots: 1..38, then round 24..38.
int ShotCount(int fired) { return fired <= 38 ? fired : 24 + (fired - 39) % 15; }

struct Cell {
  int row = 0;
  int column = 0;
  bool operator==(const Cell&) const = default;
};

void PrintTo(const Cell& cell, std::ostream* out) {
  *out << "row " << cell.row << ", column " << cell.column;
}

struct ShipValue {
  int shown = 0;
  int fired_in_wave = 0;
  int fired_in_game = 0;
};

struct Wave {
  size_t clear_line = 0;                 // its ClearScreen
  std::vector<std::string> after_clear;  // the five lines after it
  std::optional<Cell> first_visit, last_visit_of_first_pass;
  std::vector<int> kill_points;  // by the glyph that stood in the struck cell
  std::vector<ShipValue> ship_values;
  std::vector<int> pass_tones;
  std::string first_score_fault;  // the first score shown that the hits do not add up to
  int last_score = -1;
  // The last kill: its explosion cell and how many ticks began after its tick.
  std::optional<Cell> last_kill_cell;
  int ticks_after_last_kill = 0;
  std::vector<std::string> before_next_clear;  // the three lines before the next ClearScreen
};

int GlyphPoints(const std::string& text) {
  if (text == "\"{762A}\"" || text == "\"{762B}\"") return 30;
  if (text == "\"{762C}\"" || text == "\"{762D}\"") return 20;
  if (text == "\"{762E}\"" || text == "\"{762F}\"") return 10;
  return 0;
}

bool IsInvaderGlyph(const std::string& args) {
  return GlyphPoints(args.substr(0, args.rfind(' '))) > 0;
}

// The waves of a game, from the trace of the whole run.
std::vector<Wave> ReadWaves(const std::vector<TraceLine>& lines) {
  const std::string hint = "PrintText \" 左上にある [ESC] キーで終了できます。\" 0";
  std::vector<Wave> waves;
  Cell cursor;
  std::vector<std::vector<std::string>> screen(26, std::vector<std::string>(81));
  int running_score = 0;
  int fired_in_game = 0;
  int fired_in_wave = 0;
  bool kill_pending = false;  // kill tones heard, the explosion cell not yet seen
  int expect_score = -1;      // the score a coming DrawScore must show
  int first_pass_visits = 0;
  int kill_score_shown = -1;
  auto check_score = [&](int64_t us, int shown) {
    if (shown != expect_score % 100000 && waves.back().first_score_fault.empty()) {
      waves.back().first_score_fault = "at " + std::to_string(us) + " us the score shows " +
                                       std::to_string(shown) + ", the hits so far are worth " +
                                       std::to_string(expect_score);
    }
    expect_score = -1;
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    const TraceLine& line = lines[i];
    if (line.op == "ClearScreen") {
      for (auto& row : screen) std::fill(row.begin(), row.end(), std::string());
      if (!waves.empty()) {
        Wave& last = waves.back();
        for (size_t k = std::max<size_t>(i, 3) - 3; k < i; ++k)
          last.before_next_clear.push_back(lines[k].op + " " + lines[k].args);
      }
      // A wave's set-up is the ClearScreen whose set-up writes the quit hint.
      for (size_t k = i + 1; k < lines.size() && lines[k].op != "ClearScreen"; ++k) {
        if (lines[k].op + " " + lines[k].args == hint) {
          Wave wave;
          wave.clear_line = i;
          for (size_t m = i + 1; m < std::min(lines.size(), i + 6); ++m)
            wave.after_clear.push_back(lines[m].op + " " + lines[m].args);
          waves.push_back(wave);
          fired_in_wave = 0;
          first_pass_visits = 0;
          break;
        }
      }
      continue;
    }
    if (waves.empty()) continue;
    Wave& wave = waves.back();
    if (line.op == "Locate") {
      std::istringstream(line.args) >> cursor.row >> cursor.column;
    } else if (line.op == "ReadKey") {
      if (wave.last_kill_cell) ++wave.ticks_after_last_kill;
    } else if (line.op == "Tone") {
      int hz = 0;
      std::string duration;
      std::istringstream(line.args) >> hz >> duration;
      if (hz == 3000 && duration == "0.1") {
        ++fired_in_wave;
        ++fired_in_game;
      }
      if (hz == 4200 && duration == "0.1") kill_pending = true;
      if (duration == "0.5" && (hz == 100 || hz == 95 || hz == 90 || hz == 85))
        wave.pass_tones.push_back(hz);
    } else if (line.op == "PrintNumber" && cursor.row == 3) {
      int value = 0;
      std::istringstream(line.args) >> value;
      wave.ship_values.push_back({value, fired_in_wave, fired_in_game});
      running_score += value;
      expect_score = running_score;
    } else if (line.op == "PrintText") {
      const std::string text = line.args.substr(0, line.args.rfind(' '));
      if (cursor.row == 1 && cursor.column == 3 && text == "\"ＳＣＯＲＥ   \"" &&
          i + 1 < lines.size()) {
        // DrawScore: the label, then five digits.
        const std::string digits = lines[i + 1].args.substr(1, 5);
        const int shown = std::atoi(digits.c_str());
        if (kill_pending) {
          // Drawn before the explosion shows which invader it was: checked there.
          kill_score_shown = shown;
        } else if (expect_score >= 0) {
          check_score(line.us, shown);
        }
        wave.last_score = shown;
        ++i;  // the digits are no cell of the field
        continue;
      }
      if (kill_pending && text == "\"{7630}\"") {
        // The shot's explosion in the cell of the invader it struck.
        const int points = GlyphPoints(screen[cursor.row][cursor.column]);
        wave.kill_points.push_back(points);
        running_score += points;
        expect_score = running_score;
        check_score(line.us, kill_score_shown);
        wave.last_kill_cell = cursor;
        wave.ticks_after_last_kill = 0;
        kill_pending = false;
      }
      if (IsInvaderGlyph(line.args) && first_pass_visits < 55) {
        ++first_pass_visits;
        if (first_pass_visits == 1) wave.first_visit = cursor;
        if (first_pass_visits == 55) wave.last_visit_of_first_pass = cursor;
      }
      screen[cursor.row][cursor.column] = text;
    }
  }
  return waves;
}

// The next march tone in the cycle 100, 95, 90, 85.
int NextTone(int hz) { return hz == 85 ? 100 : hz - 5; }

// Whether a fault in the hand-over could hide in this game: a march tone cycle restarted at
// a wave would sound 95 first, which only differs from the carried-over cycle when the
// previous wave's last tone was not 100; a shot counter carried over would give another
// ship value only when the two counts pick different values.
struct Telling {
  bool tone = false;
  bool ship = false;
};

Telling HowTelling(const std::vector<Wave>& waves) {
  Telling telling;
  for (size_t w = 0; w + 1 < waves.size(); ++w) {
    if (!waves[w].pass_tones.empty() && waves[w].pass_tones.back() != 100) telling.tone = true;
  }
  for (size_t w = 1; w < waves.size(); ++w) {
    for (const ShipValue& v : waves[w].ship_values) {
      if (kShipValues[ShotCount(v.fired_in_wave)] != kShipValues[ShotCount(v.fired_in_game)])
        telling.ship = true;
    }
  }
  return telling;
}

// ---------------------------------------------------------------------------------------

TEST(ScenarioTwoWaves, AScriptedGameClearsTwoWavesAndEachHandOverKeepsTheRules) {
  TempDir dir;
  const std::filesystem::path search_drive = dir.path() / "search";

  // The search: a few bots, each with its own temper, until one clears two waves in a game
  // whose hand-overs could show the faults looked for.
  std::optional<Found> chosen;
  Telling chosen_telling;
  int tried = 0;
  const Variant variants[] = {
      {0, 12, 1000, 1}, {2, 12, 1000, 2}, {0, 8, 1100, 3},  {4, 16, 1000, 4},
      {2, 8, 0, 5},     {0, 12, 0, 6},    {2, 20, 1200, 7}, {0, 6, 1000, 8},
  };
  for (const Variant& variant : variants) {
    ++tried;
    std::filesystem::remove_all(search_drive);
    std::filesystem::create_directories(search_drive);
    WriteFile(search_drive / "INV.SPD", kSpeedFile);
    Found found = PlayWithBot(variant, search_drive);
    if (!found.cleared_two) continue;
    const Telling telling = HowTelling(ReadWaves(ParseTrace(found.trace)));
    if (!chosen || (telling.tone + telling.ship > chosen_telling.tone + chosen_telling.ship)) {
      chosen = std::move(found);
      chosen_telling = telling;
    }
    if (chosen_telling.tone && chosen_telling.ship) break;
  }
  ASSERT_TRUE(chosen) << "no bot of " << tried << " cleared two waves";

  // The binary plays the script.
  const std::filesystem::path drive = dir.path() / "A";
  std::filesystem::create_directories(drive);
  WriteFile(drive / "INV.SPD", kSpeedFile);
  WriteFile(dir.path() / "script.txt", chosen->script);
  const std::filesystem::path trace_file = dir.path() / "trace.txt";
  const int64_t until_ms = chosen->end_us / 1000 + 2;
  const std::string command =
      std::string("'") + GULBORIN_BINARY + "' --console headless --trace-all --drive-a '" +
      drive.string() + "' --input '" + (dir.path() / "script.txt").string() + "' --trace '" +
      trace_file.string() + "' --until " + std::to_string(until_ms) + " </dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string trace = ReadFile(trace_file).value_or("");
  // The script plays the game the bot played, operation for operation.
  ASSERT_EQ(trace.compare(0, chosen->trace.size(), chosen->trace), 0)
      << "the binary's game parts from the bot's";

  const std::vector<Wave> waves = ReadWaves(ParseTrace(trace));
  ASSERT_EQ(waves.size(), 3u) << "two cleared waves and the third begun";

  // The frame: five boxes, drawn once per wave, right after its ClearScreen.
  const std::vector<std::string> frame = {
      "DrawBox 0 360 639 399 1 filled", "DrawBox 0 383 639 399 3 filled",
      "DrawBox 0 0 639 16 1 filled",    "DrawBox 0 16 639 399 7 outline",
      "DrawBox 1 17 638 398 7 outline",
  };
  size_t boxes = 0;
  for (const TraceLine& line : ParseTrace(trace)) boxes += line.op == "DrawBox";
  EXPECT_EQ(boxes, 5 * waves.size());

  struct Placement {
    Cell first_visit;  // invader 1, bottom left
    Cell last_visit;   // invader 55, top right
  };
  const Placement placements[] = {{{8, 6}, {4, 46}}, {{10, 6}, {6, 46}}, {{12, 6}, {8, 46}}};

  int score_before = 0;
  for (size_t w = 0; w < waves.size(); ++w) {
    SCOPED_TRACE("wave " + std::to_string(w + 1));
    const Wave& wave = waves[w];
    EXPECT_EQ(wave.after_clear, frame);
    ASSERT_TRUE(wave.first_visit && wave.last_visit_of_first_pass);
    EXPECT_EQ(*wave.first_visit, placements[w].first_visit);
    EXPECT_EQ(*wave.last_visit_of_first_pass, placements[w].last_visit);
    if (w == 2) break;  // the third wave is only begun

    // Scoring: every destroyed invader by its kind, and the ship's values.
    int tens = 0, twenties = 0, thirties = 0, ships = 0;
    for (const int p : wave.kill_points) {
      tens += p == 10;
      twenties += p == 20;
      thirties += p == 30;
    }
    for (const ShipValue& v : wave.ship_values) ships += v.shown;
    EXPECT_EQ(wave.kill_points.size(), 55u);
    EXPECT_EQ(thirties, 11);
    EXPECT_EQ(twenties, 22);
    EXPECT_EQ(tens, 22);
    EXPECT_EQ(wave.first_score_fault, "");
    EXPECT_EQ(wave.last_score, score_before + 990 + ships);
    EXPECT_GE(wave.last_score, 990 * static_cast<int>(w + 1));
    score_before = wave.last_score;

    // The ship's value comes from the shots fired in this wave alone.
    for (const ShipValue& v : wave.ship_values) {
      EXPECT_EQ(v.shown, kShipValues[ShotCount(v.fired_in_wave)])
          << v.fired_in_wave << " shots in the wave, " << v.fired_in_game << " in the game";
    }

    // The wave ends on the tick the last explosion's blank is written, five ticks after
    // the tick of the last hit, and the next wave's ClearScreen follows that blank at once.
    ASSERT_TRUE(wave.last_kill_cell);
    EXPECT_EQ(wave.ticks_after_last_kill, 5);
    const Cell c = *wave.last_kill_cell;
    EXPECT_EQ(wave.before_next_clear,
              (std::vector<std::string>{
                  "SetColour 4", "Locate " + std::to_string(c.row) + " " + std::to_string(c.column),
                  "PrintText \"　\" 0"}));

    // The march tones carry on from wave to wave through the cycle 100, 95, 90, 85.
    ASSERT_FALSE(wave.pass_tones.empty());
    ASSERT_FALSE(waves[w + 1].pass_tones.empty());
    EXPECT_EQ(waves[w + 1].pass_tones.front(), NextTone(wave.pass_tones.back()))
        << "wave " << w + 1 << " ends on " << wave.pass_tones.back();
  }
  // Within the game the cycle never breaks, from 95 at the first pass end.
  std::vector<int> tones;
  for (const Wave& wave : waves)
    tones.insert(tones.end(), wave.pass_tones.begin(), wave.pass_tones.end());
  ASSERT_FALSE(tones.empty());
  EXPECT_EQ(tones.front(), 95);
  for (size_t k = 1; k < tones.size(); ++k) ASSERT_EQ(tones[k], NextTone(tones[k - 1])) << k;

  // Say what this game could tell, so that a run that could not is not mistaken for one that
  // did.
  if (!chosen_telling.tone) std::cout << "[ note ] every wave ended on the 100 Hz tone\n";
  if (!chosen_telling.ship)
    std::cout << "[ note ] no ship value after wave 1 tells the shot counter's restart\n";
}

}  // namespace
}  // namespace gulborin
