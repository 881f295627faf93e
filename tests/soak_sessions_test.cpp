// SPDX-License-Identifier: GPL-2.0-or-later
// Soak: many whole sessions, start-up to program end, on random input (keys held and typed
// at random moments, speed keys, "!", quits, RETURN) and random saved files (missing,
// empty, random bytes, numbers of every size, negative, fractional, longer than a field,
// read-only, on a missing or write-protected disk), played on the headless host, which
// takes the player's keys as a script's. The game record is inspected at every wait in play
// and after every sequence, every text the game writes must stay inside the 80x25 screen,
// and at every end the two saved files must hold what the saving rules say.
//
// Bounded for CI by the number of sessions; more on request:
//   GULBORIN_SOAK_SESSIONS=5000 build/gulborin_tests --gtest_filter='Soak.*'
// A failing session names its seed; GULBORIN_SOAK_SEED=<seed> GULBORIN_SOAK_SESSIONS=1
// plays that session alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "console/headless/headless_host.h"
#include "console/machine/console.h"
#include "game_state.h"
#include "gulborin.h"
#include "play/destruction.h"
#include "play/tick_loop.h"
#include "shell/start_up.h"
#include "temp_dir.h"

namespace gulborin {
namespace {

constexpr uint64_t kDefaultBaseSeed = 0x9e3779b97f4a7c15ULL;
constexpr int kDefaultSessions = 150;

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  return std::strtoull(text, nullptr, 0);
}

// What the player is looking at, so that the random keys suit it: on the title screen any
// key but the space bar ends the program, so there the space bar is what a player presses.
enum class Scene { Title, Play };

// Thrown out of a wait once the record is seen wrong: the session ends there.
struct FaultSeen {};

// Random key events at random virtual moments, handed to the headless host at the start of
// each wait: the game stands still within a wait, so what the player sees then is what it
// sees at every moment of it.
class RandomPlayer {
 public:
  RandomPlayer(std::mt19937_64& rng, int64_t limit_us) : rng_(rng), limit_us_(limit_us) {
    // Each session its own temper: how often it quits, how eagerly it fires.
    quit_weight_ = Pick(4) == 0 ? 0 : static_cast<int>(Pick(3)) + 1;
    fire_weight_ = static_cast<int>(Pick(30)) + 5;
    aims_ = Pick(3) != 0;
    next_us_ = Gap();
  }

  Scene scene = Scene::Title;
  // The record of the game being played, which an aiming player watches as a person
  // watches the screen.
  const Game* game = nullptr;

  // The player's moments within a wait; one that types ends a wait for a key, so the
  // moments after it are left for the next wait, to suit what the game does with the key.
  void Wait(HeadlessHost& host, const Console& console, int64_t until_us, bool until_key) {
    if (until_key && console.Keys().HasKey()) return;
    while (next_us_ <= until_us && next_us_ <= limit_us_) {
      at_us_ = std::max(next_us_, console.Now());
      host_ = &host;
      typed_ = false;
      Act();
      next_us_ = at_us_ + Gap();
      if (until_key && typed_) return;
    }
  }

 private:
  void Press(HeldKey key) { Add(InputAction::Press, key, 0); }
  void Release(HeldKey key) { Add(InputAction::Release, key, 0); }
  void Type(uint8_t ch) {
    Add(InputAction::Type, HeldKey::Space, ch);
    typed_ = true;
  }
  void Add(InputAction action, HeldKey key, uint8_t ch) {
    InputEvent event;
    event.at_us = at_us_;
    event.action = action;
    event.key = key;
    event.ch = ch;
    host_->Add(event);
  }

  uint64_t Pick(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }

  int64_t Gap() {
    // Mostly quick key work, now and then a long look at the screen.
    if (aims_ && scene == Scene::Play && Pick(10) != 0)
      return static_cast<int64_t>(Pick(8'000)) + 1;
    if (Pick(10) < 7) return static_cast<int64_t>(Pick(120'000)) + 1;
    return static_cast<int64_t>(Pick(4'000'000)) + 1;
  }

  // Steers the cannon under a live invader with the fire key held: enough hits to clear
  // waves and beat the high score now and then.
  void Aim() {
    if (target_ == 0 || game->InvaderTable.Points[target_] <= 0 || Pick(8) == 0) {
      target_ = static_cast<int>(Pick(55)) + 1;
    }
    // Bombs coming down near a column make it no place to stand.
    auto unsafe = [&](int column) {
      for (int k = 1; k <= 3; ++k) {
        const BombRecord& bomb = game->BombSlot[k];
        if (bomb.State == 1 && bomb.Row >= 10 && std::abs(bomb.Column - column) <= 4) return true;
      }
      return false;
    };
    const int here = game->CannonCol;
    int step = game->InvaderTable.Column[target_] < here   ? -2
               : game->InvaderTable.Column[target_] > here ? 2
                                                           : 0;
    if (unsafe(here)) {
      step = !unsafe(here + 6) ? 2 : -2;
    } else if (step != 0 && unsafe(here + step)) {
      step = 0;
    }
    for (const HeldKey key : {HeldKey::Left, HeldKey::Right, HeldKey::Z, HeldKey::X}) Release(key);
    if (step < 0) Press(HeldKey::Left);
    if (step > 0) Press(HeldKey::Right);
    Press(HeldKey::Space);
  }

  void Act() {
    static constexpr HeldKey kHeld[] = {HeldKey::Left, HeldKey::Right, HeldKey::Z, HeldKey::X,
                                        HeldKey::Space};
    if (aims_ && game && scene == Scene::Play && Pick(20) != 0) return Aim();
    const uint64_t what = Pick(100);
    if (what < 30) {
      const HeldKey key = kHeld[Pick(5)];
      Press(key);
      // A press also puts its character into the buffer, as the keyboard does.
      static constexpr uint8_t kChar[] = {kKeyCursorLeft, kKeyCursorRight, 'z', 'x', ' '};
      Type(kChar[static_cast<int>(key)]);
    } else if (what < 55) {
      Release(kHeld[Pick(5)]);
    } else if (what < 60) {
      for (const HeldKey key : kHeld) Release(key);
    } else {
      // A typed key, sometimes several times over as a held key repeats.
      const uint8_t ch = TypedKey();
      const uint64_t times = Pick(6) == 0 ? Pick(20) + 1 : 1;
      for (uint64_t i = 0; i < times; ++i) Type(ch);
    }
  }

  uint8_t TypedKey() {
    struct Weighted {
      uint8_t ch;
      int play, title;
    };
    const Weighted keys[] = {
        {' ', fire_weight_, 200},
        {'z', 5, 0},
        {'x', 5, 0},
        {kKeyCursorLeft, 5, 0},
        {kKeyCursorRight, 5, 0},
        {kKeyCursorUp, 1, 0},
        {'+', 6, 1},
        {';', 3, 0},
        {'-', 6, 1},
        {'!', 15, 1},
        {'a', 2, 1},
        {kKeyEsc, quit_weight_, 1},
        {kKeyCtrlC, quit_weight_, 1},
        {kKeyReturn, quit_weight_, 1},
    };
    int total = 0;
    for (const Weighted& k : keys) total += scene == Scene::Play ? k.play : k.title;
    int roll = static_cast<int>(Pick(static_cast<uint64_t>(total)));
    for (const Weighted& k : keys) {
      roll -= scene == Scene::Play ? k.play : k.title;
      if (roll < 0) return k.ch;
    }
    return ' ';
  }

  std::mt19937_64& rng_;
  int64_t limit_us_;
  int64_t next_us_ = 0;
  int quit_weight_ = 1;
  int fire_weight_ = 10;
  bool aims_ = false;
  int target_ = 0;
  HeadlessHost* host_ = nullptr;
  int64_t at_us_ = 0;  // the moment being acted
  bool typed_ = false;
};

// The width in columns of a text as the trace writes it: a half-width character (ASCII,
// an escape, a half-width kana) is one column, a full-width character or glyph two.
int TraceTextWidth(std::string_view quoted) {
  int width = 0;
  for (size_t i = 1; i + 1 < quoted.size();) {
    const auto byte = static_cast<uint8_t>(quoted[i]);
    if (byte == '\\') {
      width += 1;
      i += quoted[i + 1] == 'x' ? 4 : 2;
    } else if (byte == '{') {
      width += 2;
      i += 6;
    } else if (byte < 0x80) {
      width += 1;
      i += 1;
    } else {
      size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
      char32_t cp = byte & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
      for (size_t k = 1; k < length && i + k < quoted.size(); ++k)
        cp = (cp << 6) | (static_cast<uint8_t>(quoted[i + k]) & 0x3F);
      width += cp >= 0xFF61 && cp <= 0xFF9F ? 1 : 2;
      i += length;
    }
  }
  return width;
}

// Watches the console's trace for writes that would leave the screen: a Locate outside
// rows 1..25 and columns 1..80, or a text or number that does not fit between the cursor
// and column 80 (the machine would wrap it onto the next row, or scroll at the bottom).
class ScreenWatch : public std::streambuf {
 public:
  void Attach(const Console& console) { console_ = &console; }
  const std::string& fault() const { return fault_; }

 protected:
  int_type overflow(int_type ch) override {
    if (ch == traits_type::eof()) return 0;
    if (ch == '\n') {
      Line(line_);
      line_.clear();
    } else {
      line_ += static_cast<char>(ch);
    }
    return ch;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    for (std::streamsize i = 0; i < n; ++i) overflow(s[i]);
    return n;
  }

 private:
  void Line(const std::string& line) {
    if (!fault_.empty() || !console_) return;
    std::istringstream in(line);
    std::string at, op;
    in >> at >> op;
    if (op == "Locate") {
      int row = 0, column = 0;
      in >> row >> column;
      if (row < 1 || row > kRows || column < 1 || column > kColumns) fault_ = line;
    } else if (op == "PrintText" || op == "PrintNumber") {
      int width = 0;
      bool newline = line.back() == '1';
      if (op == "PrintText") {
        const size_t open = line.find('"');
        const size_t close = line.rfind('"');
        width = TraceTextWidth(std::string_view(line).substr(open, close - open + 1));
      } else {
        long value = 0;
        in >> value;
        width = static_cast<int>(std::to_string(value < 0 ? -value : value).size()) + 2;
      }
      // The trace line comes before the text is written: the cursor is where it starts.
      const int row = console_->CursorRow();
      const int column = console_->CursorColumn();
      if (width > 0 && column + width - 1 > kColumns) {
        fault_ = line + " (at row " + std::to_string(row) + ", column " + std::to_string(column) +
                 ", " + std::to_string(width) + " columns)";
      }
      if (newline && row == kRows) fault_ = line + " (scrolls the screen)";
    }
  }

  const Console* console_ = nullptr;
  std::string line_;
  std::string fault_;
};

// --- Saved files ---

enum class Disk { Writable, NoDisk, WriteProtected };

struct SavedFile {
  std::optional<std::string> bytes;  // none: missing
  bool read_only = false;
};

// The number-to-text rule: a sign position, the digits, blanks to 10 bytes or cut to 10.
std::string FieldText(int64_t value) {
  std::string text = (value < 0 ? "-" : " ") + std::to_string(value < 0 ? -value : value);
  text.resize(10, ' ');
  return text;
}

std::string RandomFileBytes(std::mt19937_64& rng) {
  auto pick = [&](uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng); };
  static const char* const kOdd[] = {"0.3",         "0.5",         "0.6",         "2.5",
                                     "1.4999",      "99999999999", "2147483647",  "2147483648",
                                     "-2147483649", "9999999999",  "-12",         "\t\n 7",
                                     "abc",         "+3",          "00000000012", " 1.5e3"};
  switch (pick(8)) {
    case 0:
      return "";
    case 1: {
      std::string bytes(pick(24) + 1, '\0');
      for (char& b : bytes) b = static_cast<char>(pick(256));
      return bytes;
    }
    case 2:
      return FieldText(static_cast<int64_t>(pick(12)));  // a Speed a player would keep
    case 3: {
      // Any size up to ten digits, either sign.
      const int digits = static_cast<int>(pick(10)) + 1;
      int64_t value = 0;
      for (int i = 0; i < digits; ++i) value = value * 10 + static_cast<int64_t>(pick(10));
      if (pick(3) == 0) value = -value;
      return FieldText(value);
    }
    case 4:
      return kOdd[pick(std::size(kOdd))];
    case 5:
      return FieldText(static_cast<int64_t>(pick(20000))) + "tail kept";
    case 6:
      return FieldText(static_cast<int64_t>(pick(5000)) + 1000).substr(0, pick(10) + 1);
    default:
      return FieldText(static_cast<int64_t>(pick(9)) + 1);
  }
}

std::optional<std::string> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Show(const std::optional<std::string>& bytes) {
  if (!bytes) return "(missing)";
  std::string out = "\"";
  for (const char c : *bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out + "\"";
}

// A file after a save of `field` when it can be written: the field over bytes 0 to 9, the
// rest of a longer file kept.
std::optional<std::string> Saved(const std::optional<std::string>& before,
                                 const std::string& field) {
  std::string after = field;
  if (before && before->size() > 10) after += before->substr(10);
  return after;
}

struct Totals {
  int sessions = 0;
  int32_t best_score = 0;
  int64_t waits_in_play = 0;
  int games = 0;
  int waves_cleared = 0;
  int high_scores_saved = 0;
  int ended_by_program = 0;
  int ended_by_time = 0;
};

// --- One session ---

class Session {
 public:
  Session(uint64_t seed, const std::filesystem::path& root) : rng_(seed), root_(root) {}

  // The first fault seen, or empty.
  std::string Play(Totals& totals) {
    SetUpDrive();
    const int64_t limit_us =
        static_cast<int64_t>(std::uniform_int_distribution<int64_t>(20'000'000, 600'000'000)(rng_));
    RandomPlayer player(rng_, limit_us);
    Game game;
    player.game = &game;
    Sequence running = Sequence::TitleScreen;
    HeadlessHost* host = nullptr;
    HeadlessOptions options;
    // The session's time ends it as --until ends a run: nothing saved.
    options.until_us = limit_us;
    // Every wait in play comes between two ticks or inside one, never inside a step that
    // leaves the record half changed: the record is looked at there.
    options.on_wait = [&](Console& console, int64_t until_us, bool until_key) {
      player.Wait(*host, console, until_us, until_key);
      if (running != Sequence::TickLoop) return;
      ++totals.waits_in_play;
      Check(game, "at a wait in play");
      if (!fault_.empty()) throw FaultSeen{};
    };
    HeadlessHost headless(std::move(options));
    host = &headless;
    ScreenWatch watch;
    std::ostream trace(&watch);
    ConsoleConfig config;
    config.drive_a = drive_;
    config.trace = &trace;
    Console console(headless, std::move(config));
    watch.Attach(console);

    try {
      StartUp(console, game);
      AfterStartUp(game);
      for (;;) {
        player.scene = running == Sequence::TitleScreen ? Scene::Title : Scene::Play;
        running = Run(console, game, running, totals);
        if (!fault_.empty()) break;
        if (!watch.fault().empty()) {
          fault_ = "a write leaves the screen: " + watch.fault();
          break;
        }
      }
    } catch (const ProgramEnd&) {
      ++totals.ended_by_program;
      ExpectFiles(Saved(spd_, FieldText(game.Speed)), "at the program's end");
    } catch (const RunStopped&) {
      ++totals.ended_by_time;
      ExpectFiles(spd_, "when the session's time was up");
    } catch (const FaultSeen&) {
    }
    if (fault_.empty() && !watch.fault().empty())
      fault_ = "a write leaves the screen: " + watch.fault();
    if (!fault_.empty()) {
      fault_ += "\n  INV.SCO at start " + Show(start_sco_.bytes) +
                (start_sco_.read_only ? " read-only" : "") + ", INV.SPD at start " +
                Show(start_spd_.bytes) + (start_spd_.read_only ? " read-only" : "") + ", disk " +
                (disk_ == Disk::Writable ? "writable"
                 : disk_ == Disk::NoDisk ? "missing"
                                         : "write-protected") +
                "; at " + std::to_string(console.Now()) + " us, Score " +
                std::to_string(game.Score) + ", HiScore " + std::to_string(game.HiScore) +
                ", Speed " + std::to_string(game.Speed);
    }
    ++totals.sessions;
    return fault_;
  }

  ~Session() {
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::permissions(drive_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(root_, ignored);
  }

 private:
  void SetUpDrive() {
    const uint64_t kind = std::uniform_int_distribution<uint64_t>(0, 9)(rng_);
    disk_ = kind < 7 ? Disk::Writable : kind < 8 ? Disk::NoDisk : Disk::WriteProtected;
    std::filesystem::create_directories(root_);
    drive_ = root_ / "A";
    for (SavedFile* file : {&start_sco_, &start_spd_}) {
      if (std::uniform_int_distribution<int>(0, 5)(rng_) != 0) file->bytes = RandomFileBytes(rng_);
      file->read_only = file->bytes && std::uniform_int_distribution<int>(0, 9)(rng_) == 0;
    }
    if (disk_ == Disk::NoDisk) {
      start_sco_ = start_spd_ = SavedFile{};
      return;
    }
    std::filesystem::create_directory(drive_);
    const std::pair<const SavedFile*, const char*> files[] = {{&start_sco_, "INV.SCO"},
                                                              {&start_spd_, "INV.SPD"}};
    for (const auto& [file, name] : files) {
      if (!file->bytes) continue;
      std::ofstream(drive_ / name, std::ios::binary) << *file->bytes;
      if (file->read_only) ::chmod((drive_ / name).c_str(), 0444);
    }
    if (disk_ == Disk::WriteProtected) ::chmod(drive_.c_str(), 0555);
  }

  bool CanWrite(const SavedFile& start) const {
    return disk_ == Disk::Writable && !start.read_only;
  }

  // Loading a missing file from a writable disk leaves it there, empty.
  void AfterStartUp(const Game& game) {
    sco_ = start_sco_.bytes;
    spd_ = start_spd_.bytes;
    if (disk_ == Disk::Writable) {
      if (!sco_) sco_ = "";
      if (!spd_) spd_ = "";
    }
    start_speed_ = game.Speed;
    last_speed_ = game.Speed;
    if (game.HiScore < 2000) fault_ = "HiScore below its floor after start-up";
    ExpectFiles(spd_, "after start-up");
  }

  // One of the game's own sequences, and what the record must show after it. The sequences
  // are run one at a time, as the game's loop runs them, to look at the record in between.
  Sequence Run(Console& console, Game& game, Sequence sequence, Totals& totals) {
    if (sequence == Sequence::GameOverSequence) return GameOver(console, game);
    const Sequence next = RunSequence(console, game, sequence);
    if (sequence == Sequence::GameStart) {
      in_game_ = true;
      last_score_ = game.Score;
      ++totals.games;
    }
    if (sequence == Sequence::SetUpWave) Check(game, "after SetUpWave");
    if (sequence == Sequence::TickLoop) {
      // The last tick, and a wave played at a Speed that polls nothing, never waits.
      Check(game, "after the tick loop");
      if (next == Sequence::SetUpWave) {
        if (game.KillCount != 55) fault_ = "a wave ended with invaders left";
        ++totals.waves_cleared;
      }
    }
    return next;
  }

  // The game-over sequence, and the high-score rule as the saved file shows it: a game that
  // ends with Score above HiScore saves the new HiScore, any other ending writes nothing.
  Sequence GameOver(Console& console, Game& game) {
    const int32_t score = game.Score;
    const int32_t hi_score = game.HiScore;
    const int state = game.GameState;
    best_score_ = std::max(best_score_, score);
    in_game_ = false;
    const Sequence next = RunSequence(console, game, Sequence::GameOverSequence);
    // Only a destroyed cannon comes back to the title; a quit ends the program inside.
    if (state != kCannonDestroyed) fault_ = "the game-over sequence of a quit came back";
    if (score > hi_score) {
      if (game.HiScore != score) fault_ = "a new high score did not become HiScore";
      if (CanWrite(start_sco_)) sco_ = Saved(sco_, FieldText(score));
      if (CanWrite(start_sco_)) ++saved_high_scores_;
    } else if (game.HiScore != hi_score) {
      fault_ = "HiScore changed without a new high score";
    }
    ExpectFiles(spd_, "after the game-over sequence");
    return next;
  }

  void ExpectFiles(const std::optional<std::string>& spd, const std::string& when) {
    if (!fault_.empty()) return;
    const std::optional<std::string> sco_now = ReadAll(drive_ / "INV.SCO");
    const std::optional<std::string> spd_now = ReadAll(drive_ / "INV.SPD");
    if (sco_now != sco_) {
      fault_ = "INV.SCO " + when + " holds " + Show(sco_now) + ", the rules say " + Show(sco_);
    } else if (spd_now != (CanWrite(start_spd_) ? spd : spd_)) {
      fault_ = "INV.SPD " + when + " holds " + Show(spd_now) + ", the rules say " +
               Show(CanWrite(start_spd_) ? spd : spd_);
    }
  }

  // The record's invariants.
  void Check(const Game& game, const char* where) {
    if (!fault_.empty()) return;
    auto fail = [&](const std::string& what) { fault_ = std::string(where) + ": " + what; };

    // CellMap: each live invader's entry is its number, every other entry is 0.
    int alive = 0;
    for (int n = 1; n <= 55; ++n) {
      if (game.InvaderTable.Points[n] <= 0) continue;
      ++alive;
      const int index = CellIndex(game.InvaderTable.Row[n], game.InvaderTable.Column[n]);
      if (index < 0 || index >= kCellMapSize || game.CellMap[index] != n) {
        return fail("live invader " + std::to_string(n) + " is not in CellMap at its cell");
      }
      if (game.InvaderTable.Column[n] % 2 != 0) return fail("an invader on an odd column");
    }
    const auto occupied = std::count_if(game.CellMap.begin(), game.CellMap.end(),
                                        [](int entry) { return entry != 0; });
    if (occupied != alive) {
      return fail(std::to_string(occupied) + " CellMap entries for " + std::to_string(alive) +
                  " live invaders");
    }
    if (game.KillCount != 55 - alive) {
      return fail("KillCount " + std::to_string(game.KillCount) + " with " + std::to_string(alive) +
                  " invaders alive");
    }

    // ShieldMap: only the 24 shield cells, only the states a piece can have.
    for (int index = 0; index < kCellMapSize; ++index) {
      const int state = game.ShieldMap[index];
      if (state == 0) continue;
      const int row = index / 80;
      const int column = index % 80;
      const bool shield_cell = (row == 19 || row == 20) && column >= 10 &&
                               (column - 10) % 18 <= 4 && (column - 10) % 2 == 0 && column <= 68;
      if (!shield_cell)
        return fail("ShieldMap entry at row " + std::to_string(row) + ", column " +
                    std::to_string(column));
      static constexpr int kStates[] = {3, 4, 5, 6, 13, 14, 15, 20};
      if (std::find(std::begin(kStates), std::end(kStates), state) == std::end(kStates)) {
        return fail("ShieldMap state " + std::to_string(state));
      }
    }

    // Actor states inside their ranges.
    if (game.PlayerShot.State < kShotIdle || game.PlayerShot.State > kShotBlanked) {
      return fail("PlayerShot.State " + std::to_string(game.PlayerShot.State));
    }
    for (int k = 1; k <= 3; ++k) {
      const BombRecord& bomb = game.BombSlot[k];
      if (bomb.State < 0 || bomb.State > 10) {
        return fail("bomb " + std::to_string(k) + " State " + std::to_string(bomb.State));
      }
    }
    if (game.MysteryShip.State < 0 || game.MysteryShip.State > 70) {
      return fail("MysteryShip.State " + std::to_string(game.MysteryShip.State));
    }
    if (game.GameState < -1 || game.GameState > 1) return fail("GameState out of range");

    // Score never falls within a game; Speed moves by one step at most a tick and never
    // below 1 through the keys.
    if (in_game_ && game.Score < last_score_) {
      return fail("Score fell from " + std::to_string(last_score_) + " to " +
                  std::to_string(game.Score));
    }
    last_score_ = game.Score;
    if (std::abs(static_cast<int64_t>(game.Speed) - last_speed_) > 1) {
      return fail("Speed jumped from " + std::to_string(last_speed_) + " to " +
                  std::to_string(game.Speed));
    }
    if (start_speed_ >= 1 && game.Speed < 1) return fail("Speed below 1");
    last_speed_ = game.Speed;
  }

 public:
  int saved_high_scores_ = 0;
  int32_t best_score_ = 0;

 private:
  std::mt19937_64 rng_;
  std::filesystem::path root_;
  std::filesystem::path drive_;
  Disk disk_ = Disk::Writable;
  SavedFile start_sco_, start_spd_;
  std::optional<std::string> sco_, spd_;  // what the files should hold now
  int32_t start_speed_ = 0;
  int64_t last_speed_ = 0;
  bool in_game_ = false;
  int32_t last_score_ = 0;
  std::string fault_;
};

TEST(Soak, RandomSessionsKeepTheRecordSoundAndTheSavedFilesTrue) {
  const uint64_t base = EnvNumber("GULBORIN_SOAK_SEED", kDefaultBaseSeed);
  const auto sessions = static_cast<int>(EnvNumber("GULBORIN_SOAK_SESSIONS", kDefaultSessions));
  const testing::TempDir dir("soak");
  const std::filesystem::path root = dir / "session";  // each session's, emptied after it
  Totals totals;
  int failures = 0;
  for (int i = 0; i < sessions && failures < 5; ++i) {
    const uint64_t seed = base + static_cast<uint64_t>(i);
    Session session(seed, root);
    const std::string fault = session.Play(totals);
    totals.high_scores_saved += session.saved_high_scores_;
    totals.best_score = std::max(totals.best_score, session.best_score_);
    if (!fault.empty()) {
      ++failures;
      ADD_FAILURE() << "session seed " << seed << " (GULBORIN_SOAK_SEED=" << seed
                    << " GULBORIN_SOAK_SESSIONS=1): " << fault;
    }
  }
  std::cout << "soak: " << totals.sessions << " sessions from seed " << base << ", "
            << totals.waits_in_play << " waits in play, " << totals.games << " games, "
            << totals.waves_cleared << " waves cleared, " << totals.high_scores_saved
            << " high scores saved, " << totals.ended_by_program << " program ends, "
            << totals.ended_by_time << " stopped by time, best score " << totals.best_score << "\n";
  // A soak whose sessions seldom reach play or never end the program has tested little of
  // either: its input has gone wrong.
  if (sessions >= 100) {
    EXPECT_GT(totals.games, sessions / 2);
    EXPECT_GT(totals.ended_by_program, sessions / 4);
  }
}

}  // namespace
}  // namespace gulborin
