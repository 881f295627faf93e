// SPDX-License-Identifier: GPL-2.0-or-later
// The PC-98 as the game sees it: the 80x25 Shift-JIS text screen over the 640x400
// graphics plane, the character generator, the keyboard, the beeper, drive A: and the
// error trap. One concrete class for every host; what differs between hosts (how time
// passes, where keys come from, how picture and sound reach a person) sits behind Host.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "console/machine/drive_file_state.h"

namespace gulborin {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
inline constexpr int kPlaneWidth = 640;
inline constexpr int kPlaneHeight = 400;

// User-defined characters the machine holds patterns for (the game uses 0x7621..0x7650).
inline constexpr uint16_t kFirstUserGlyph = 0x7621;
inline constexpr uint16_t kLastUserGlyph = 0x767E;
inline constexpr int kUserGlyphCount = kLastUserGlyph - kFirstUserGlyph + 1;

// Byte 0 and 1: 0x02 0x02 (16x16); then 16 dot rows of two bytes, left 8 dots first,
// bit 7 the leftmost dot.
using GlyphRecord = std::array<uint8_t, 34>;

// Characters the keyboard puts into the key buffer besides printable ASCII.
inline constexpr uint8_t kKeyReturn = 13;
inline constexpr uint8_t kKeyEsc = 27;
inline constexpr uint8_t kKeyCtrlC = 3;
inline constexpr uint8_t kKeyCursorRight = 0x1C;
inline constexpr uint8_t kKeyCursorLeft = 0x1D;
inline constexpr uint8_t kKeyCursorUp = 0x1E;
inline constexpr uint8_t kKeyCursorDown = 0x1F;
inline constexpr int kNoKey = -1;  // ReadKey's empty text

// Keys whose held state KeyGroupState reports.
enum class HeldKey : uint8_t { Left, Right, Z, X, Space };
inline constexpr int kHeldKeyCount = 5;

// The timing model, in virtual microseconds.
inline constexpr int64_t kReadKeyCost = 1500;
inline constexpr int64_t kToneOverlap = 1666;  // a tone may start this long before the last ends
inline constexpr int kBeepHz = 2000;
inline constexpr double kBeepDuration = 0.1;
// A duration in the game's unit of 1/18.2 s, in microseconds rounded to the nearest.
int64_t ToneLength(double duration);

// How the machine writes a number as text: a sign position ("-" or a blank), then the
// digits without leading zeros. PrintNumber and the saved files both write it this way.
std::string NumberText(int32_t value);
// How the machine reads one back from a saved field: leading blanks, tabs and line feeds
// skipped, an optional sign, digits and an optional fraction; the first byte that cannot
// continue the number ends it, and 0 where no number begins. The game reads its saved files
// so, and drive A: so compares a stored high score with the one a save would put over it.
double ReadNumber(std::span<const uint8_t> field);
// Nearest whole number, halfway to even; nothing when it does not fit in 32 bits.
std::optional<int32_t> RoundToInt32(double value);
// True when the INV.SCO bytes `stored` hold a high score above the one `next` would store
// in their place: a save never lowers the high score another copy of the game stored.
bool KeepsHigherScore(std::string_view stored, std::string_view next);

enum class CellKind : uint8_t {
  Blank,  // nothing there: the graphics plane shows
  Half,   // a half-width character
  Left,   // left half of a full-width character or user glyph
  Right,  // right half of one
};

struct TextCell {
  CellKind kind = CellKind::Blank;
  uint8_t byte = 0;      // Half: the character (JIS X 0201)
  uint16_t jis = 0;      // Left and Right: the JIS code
  uint8_t colour = 0;    // 0..31, the colour current when it was written
  bool written = false;  // false from ClearScreen (or power-on) until something writes here
};

// The key buffer and the held keys, as a host feeds them (through the input timeline).
class Keyboard {
 public:
  static constexpr size_t kBufferSize = 16;  // the BIOS buffer; a flood beyond it is dropped

  void Press(HeldKey key);
  void Release(HeldKey key);
  void ReleaseAll();
  // One character into the key buffer; dropped when the buffer is full.
  void Type(uint8_t ch);
  bool Held(HeldKey key) const { return held_[static_cast<int>(key)]; }
  bool HasKey() const { return !buffer_.empty(); }
  size_t Buffered() const { return buffer_.size(); }  // characters waiting in the buffer
  int Take();                                         // the oldest character, or kNoKey
  void Clear() { buffer_.clear(); }

 private:
  std::array<bool, kHeldKeyCount> held_{};
  std::deque<uint8_t> buffer_;
};

class Console;

// What differs between hosts: the passing of time with the input that arrives meanwhile,
// showing the picture, playing the tones.
class Host {
 public:
  virtual ~Host() = default;

  // Lets virtual time run from console.Now() to until_us (never earlier than Now()). Every
  // input change due by then is applied to console.Keys() in time order, from the first
  // whole microsecond at or after its time. With until_key, stops as soon as a character
  // is in the key buffer (at once if one is already waiting) and returns that moment;
  // otherwise returns until_us. A real-time host sleeps so that the wall clock follows,
  // and shows the picture when it has changed.
  virtual int64_t RunUntil(Console& console, int64_t until_us, bool until_key) = 0;

  // The beeper: a square wave of hz from start_us for length_us. A tone replaces the one
  // in progress from its start (one beeper).
  virtual void Sound(int64_t start_us, int hz, int64_t length_us) {
    (void)start_us, (void)hz, (void)length_us;
  }

  // The program is ending: show the last picture, let the last tone finish.
  virtual void Finish(Console& console) { (void)console; }
};

// Thrown by EndProgram; caught only at the entry, so that destructors restore the terminal
// and close the window on every way out.
struct ProgramEnd {
  int status = 0;
};

// Thrown by a host out of a wait when the virtual clock would pass the run's limit (the
// headless --until); the clock then stands at the limit. Caught at the entry, which ends the
// run without saving anything.
struct RunStopped {
  int64_t at_us = 0;
};

// Thrown once out of a waiting operation after a host asked the program to end (the window
// was closed, SIGTERM): the game then leaves through its Shutdown as RETURN would.
struct ShutdownRequest {};

// Told what each OpenFile of one of the game's two files found on drive A: (the recorder
// keeps the start-up drive with a recording).
class DriveFileWatcher {
 public:
  virtual void Seen(const DriveFileState& seen) = 0;

 protected:
  ~DriveFileWatcher() = default;
};

struct ConsoleConfig {
  // Host directory that stands for drive A:; a directory that does not exist is a drive
  // without a disk, one without write permission a write-protected disk.
  std::filesystem::path drive_a;
  // One line per console operation (see docs/headless.md), or nothing.
  std::ostream* trace = nullptr;
  // Also trace the ReadKey calls that found nothing and every KeyGroupState.
  bool trace_all = false;
  // What ReadGlyph yields for a user-defined code never defined in this run.
  GlyphRecord (*initial_user_glyph)(uint16_t jis) = nullptr;
  // Told what the opens of the saved files found, or nobody.
  DriveFileWatcher* drive_files = nullptr;
  // Root too may read only a file with a read bit, as it may write only one with a write
  // bit: a replay's drive must show root what the recorded player could read.
  bool reads_by_mode_bits = false;
};

class Console {
 public:
  Console(Host& host, ConsoleConfig config);
  ~Console();
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  // --- The operations the game calls. Rows and columns are 1-based. ---

  void SetScreen();
  void ClearScreen();
  void SetColour(int colour);
  void Locate(int row, int column);
  // Shift-JIS text at the cursor; newline: then column 1 of the next row (scrolling at
  // the bottom).
  void PrintText(std::string_view sjis, bool newline = false);
  // NumberText, then one trailing blank.
  void PrintNumber(int32_t value, bool newline = false);
  void DrawBox(int x1, int y1, int x2, int y2, int colour, bool filled);
  void SetBackdrop(int colour);
  void Tone(int hz, double duration);
  void Beep();
  void Pause(int seconds);
  // One iteration of an empty counting loop takes 1 us.
  void CountDelay(int64_t iterations);
  int ReadKey();  // a character, or kNoKey
  uint8_t KeyGroupState(int group);
  bool ReadGlyph(uint16_t jis, GlyphRecord& record);
  bool DefineGlyph(uint16_t jis, const GlyphRecord& record);
  double Random();
  bool OpenFile(std::string_view dos_path);
  // Reads into `into` from the current position; a short read zero-fills the rest.
  bool ReadBytes(std::span<uint8_t> into);
  bool WriteBytes(std::span<const uint8_t> bytes);
  void CloseFile();
  void SetErrorTrap();
  void ClearErrorTrap();
  [[noreturn]] void EndProgram();

  // --- For hosts, the picture and tests. ---

  int64_t Now() const { return now_us_; }
  Keyboard& Keys() { return keys_; }
  const Keyboard& Keys() const { return keys_; }
  const TextCell& Cell(int row, int column) const { return text_[row - 1][column - 1]; }
  uint8_t Dot(int x, int y) const { return plane_[y][x]; }
  int Backdrop() const { return backdrop_; }
  int Colour() const { return colour_; }
  int CursorRow() const { return cursor_row_; }
  int CursorColumn() const { return cursor_column_; }
  bool ErrorTrapSet() const { return error_trap_; }
  // The pattern the machine shows for a user-defined code, or nullptr outside the range.
  const GlyphRecord* UserGlyph(uint16_t jis) const;
  // Goes up whenever anything visible changes (text, graphics, backdrop, a pattern).
  uint64_t PictureRevision() const { return revision_; }
  // Goes up whenever the graphics plane or the backdrop changes (a subset of the above).
  uint64_t PlaneRevision() const { return plane_revision_; }
  // The program should end through the game's Shutdown at its next wait.
  void RequestShutdown() { shutdown_requested_ = true; }

 private:
  void AdvanceTo(int64_t until_us, bool until_key);
  void PutCell(TextCell cell);
  void NewLine();
  void Changed() { ++revision_; }
  void PlaneChanged() {
    ++plane_revision_;
    Changed();
  }
  // The trace for the operations written only when every operation is traced.
  std::ostream* TraceAll() const { return config_.trace_all ? config_.trace : nullptr; }

  Host& host_;
  ConsoleConfig config_;
  Keyboard keys_;
  int64_t now_us_ = 0;
  int64_t tone_end_us_ = 0;
  std::array<std::array<TextCell, kColumns>, kRows> text_{};
  std::array<std::array<uint8_t, kPlaneWidth>, kPlaneHeight> plane_{};
  std::array<GlyphRecord, kUserGlyphCount> user_glyphs_{};
  int backdrop_ = 0;
  int colour_ = 7;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  uint32_t random_state_ = 327680;
  bool error_trap_ = false;
  bool shutdown_requested_ = false;
  bool shutdown_thrown_ = false;
  int file_fd_ = -1;
  bool file_readable_ = false;
  bool file_writable_ = false;
  std::string_view file_name_;  // the open file's name on the drive
  uint64_t revision_ = 0;
  uint64_t plane_revision_ = 0;
};

}  // namespace gulborin
