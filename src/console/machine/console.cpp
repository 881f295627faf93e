// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/machine/console.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "console/machine/shift_jis.h"
#include "console/machine/trace_line.h"

namespace gulborin {

std::string NumberText(int32_t value) {
  const int64_t wide = value;  // the most negative value has no positive 32-bit counterpart
  std::string text = wide < 0 ? "-" : " ";
  text += std::to_string(wide < 0 ? -wide : wide);
  return text;
}

double ReadNumber(std::span<const uint8_t> field) {
  size_t at = 0;
  while (at < field.size() && (field[at] == ' ' || field[at] == '\t' || field[at] == '\n')) ++at;
  bool negative = false;
  if (at < field.size() && (field[at] == '+' || field[at] == '-')) {
    negative = field[at] == '-';
    ++at;
  }
  // The number's own characters, digits and at most one decimal point; the first byte that
  // cannot continue it ends the number and whatever follows is ignored.
  std::string number;
  bool has_digit = false;
  bool has_point = false;
  for (; at < field.size(); ++at) {
    const uint8_t byte = field[at];
    if (byte >= '0' && byte <= '9') {
      has_digit = true;
    } else if (byte == '.' && !has_point) {
      has_point = true;
    } else {
      break;
    }
    number += static_cast<char>(byte);
  }
  if (!has_digit) return 0.0;
  double value = 0.0;
#if defined(__cpp_lib_to_chars)
  std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
#else
  // A standard library without from_chars for doubles (the browser build's): the text holds
  // only digits and one point, which strtod reads alike in the "C" locale the program keeps.
  value = std::strtod(number.c_str(), nullptr);
#endif
  return negative ? -value : value;
}

std::optional<int32_t> RoundToInt32(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  double whole = std::floor(value);
  const double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
  if (whole < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      whole > static_cast<double>(std::numeric_limits<int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<int32_t>(whole);
}

namespace {

// A stored score as the game reads its field back (its first 10 bytes); nothing where the
// game would not take the value (beyond 32 bits).
std::optional<int32_t> StoredScore(std::string_view bytes) {
  const std::string_view field = bytes.substr(0, 10);
  return RoundToInt32(
      ReadNumber(std::span(reinterpret_cast<const uint8_t*>(field.data()), field.size())));
}

}  // namespace

bool KeepsHigherScore(std::string_view stored, std::string_view next) {
  const std::optional<int32_t> old_score = StoredScore(stored);
  const std::optional<int32_t> new_score = StoredScore(next);
  return old_score && new_score && *old_score > *new_score;
}

int64_t ToneLength(double duration) {
  // Far beyond any tone of the game (a day): kept finite so that the clock cannot overflow.
  constexpr double kLongest = 86'400.0 * 18.2;
  if (!(duration > 0)) return 0;
  return static_cast<int64_t>(std::llround(std::min(duration, kLongest) * 1'000'000.0 / 18.2));
}

// --- Keyboard ---

void Keyboard::Press(HeldKey key) {
  auto& held = held_[static_cast<int>(key)];
  if (held) return;
  held = true;
}

void Keyboard::Release(HeldKey key) {
  auto& held = held_[static_cast<int>(key)];
  if (!held) return;
  held = false;
}

void Keyboard::ReleaseAll() {
  for (int k = 0; k < kHeldKeyCount; ++k) Release(static_cast<HeldKey>(k));
}

void Keyboard::Type(uint8_t ch) {
  if (buffer_.size() >= kBufferSize) return;
  buffer_.push_back(ch);
}

int Keyboard::Take() {
  if (buffer_.empty()) return kNoKey;
  const int ch = buffer_.front();
  buffer_.pop_front();
  return ch;
}

// --- Console ---

namespace {

// A wait of `us` from `now`, held within the clock's range whatever the caller passes.
int64_t Later(int64_t now, int64_t us) {
  if (us <= 0) return now;
  return us > std::numeric_limits<int64_t>::max() - now ? std::numeric_limits<int64_t>::max()
                                                        : now + us;
}

GlyphRecord BlankGlyph() {
  GlyphRecord record{};
  record[0] = 0x02;
  record[1] = 0x02;
  return record;
}

}  // namespace

Console::Console(Host& host, ConsoleConfig config) : host_(host), config_(std::move(config)) {
  for (int i = 0; i < kUserGlyphCount; ++i) {
    const auto jis = static_cast<uint16_t>(kFirstUserGlyph + i);
    user_glyphs_[i] = config_.initial_user_glyph ? config_.initial_user_glyph(jis) : BlankGlyph();
  }
}

Console::~Console() {
  if (file_fd_ >= 0) ::close(file_fd_);
}

void Console::AdvanceTo(int64_t until_us, bool until_key) {
  until_us = std::max(until_us, now_us_);
  const int64_t reached = host_.RunUntil(*this, until_us, until_key);
  now_us_ = std::clamp(reached, now_us_, until_us);
  if (shutdown_requested_ && !shutdown_thrown_) {
    shutdown_thrown_ = true;
    throw ShutdownRequest{};
  }
}

void Console::SetScreen() {
  // The mode is fixed at 80x25 over the 640x400 plane; the function-key line and the cursor
  // are never shown by this machine, so there is nothing to change.
  TraceOperation(config_.trace, now_us_, "SetScreen");
}

void Console::ClearScreen() {
  TraceOperation(config_.trace, now_us_, "ClearScreen");
  for (auto& row : text_) row.fill(TextCell{});
  for (auto& row : plane_) row.fill(0);
  cursor_row_ = 1;
  cursor_column_ = 1;
  PlaneChanged();
}

void Console::SetColour(int colour) {
  TraceOperation(config_.trace, now_us_, "SetColour",
                 [&](TraceLineBuilder& line) { line.Int(colour); });
  colour_ = colour & 31;
}

void Console::Locate(int row, int column) {
  TraceOperation(config_.trace, now_us_, "Locate",
                 [&](TraceLineBuilder& line) { line.Int(row).Int(column); });
  cursor_row_ = std::clamp(row, 1, kRows);
  cursor_column_ = std::clamp(column, 1, kColumns);
}

void Console::NewLine() {
  cursor_column_ = 1;
  if (cursor_row_ < kRows) {
    ++cursor_row_;
    return;
  }
  // Beyond the last row the text moves up one row; the graphics plane stays where it is.
  std::move(text_.begin() + 1, text_.end(), text_.begin());
  text_[kRows - 1].fill(TextCell{});
  Changed();
}

// The cursor stands past the end of a row after column 80 has been written; the next
// character then goes to column 1 of the next row, so that filling row 25 to its last
// column does not scroll the screen by itself.
void Console::PutCell(TextCell cell) {
  const int width = cell.kind == CellKind::Left ? 2 : 1;
  if (cursor_column_ + width - 1 > kColumns) NewLine();
  cell.colour = static_cast<uint8_t>(colour_);
  cell.written = true;
  auto& row = text_[cursor_row_ - 1];
  row[cursor_column_ - 1] = cell;
  if (width == 2) {
    cell.kind = CellKind::Right;
    row[cursor_column_] = cell;
  }
  cursor_column_ += width;
  Changed();
}

void Console::PrintText(std::string_view sjis, bool newline) {
  TraceOperation(config_.trace, now_us_, "PrintText",
                 [&](TraceLineBuilder& line) { line.Text(sjis).Flag(newline); });
  for (size_t i = 0; i < sjis.size(); ++i) {
    const auto byte = static_cast<uint8_t>(sjis[i]);
    if (IsSjisLead(byte) && i + 1 < sjis.size()) {
      const uint16_t jis = SjisToJis(byte, static_cast<uint8_t>(sjis[i + 1]));
      if (jis != 0) {
        TextCell cell;
        cell.kind = CellKind::Left;
        cell.jis = jis;
        PutCell(cell);
        ++i;
        continue;
      }
    }
    TextCell cell;
    cell.kind = CellKind::Half;
    cell.byte = byte;
    PutCell(cell);
  }
  if (newline) NewLine();
}

void Console::PrintNumber(int32_t value, bool newline) {
  TraceOperation(config_.trace, now_us_, "PrintNumber",
                 [&](TraceLineBuilder& line) { line.Int(value).Flag(newline); });
  for (const char ch : NumberText(value) + ' ') {
    TextCell cell;
    cell.kind = CellKind::Half;
    cell.byte = static_cast<uint8_t>(ch);
    PutCell(cell);
  }
  if (newline) NewLine();
}

void Console::DrawBox(int x1, int y1, int x2, int y2, int colour, bool filled) {
  TraceOperation(config_.trace, now_us_, "DrawBox", [&](TraceLineBuilder& line) {
    line.Int(x1).Int(y1).Int(x2).Int(y2).Int(colour).Word(filled ? "filled" : "outline");
  });
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const auto dot = static_cast<uint8_t>(colour & 7);
  // Fills the part of [xa, xb] x [ya, yb] that lies on the plane.
  auto fill = [&](int xa, int ya, int xb, int yb) {
    xa = std::max(xa, 0);
    ya = std::max(ya, 0);
    xb = std::min(xb, kPlaneWidth - 1);
    yb = std::min(yb, kPlaneHeight - 1);
    for (int y = ya; y <= yb; ++y)
      for (int x = xa; x <= xb; ++x) plane_[y][x] = dot;
  };
  if (filled) {
    fill(x1, y1, x2, y2);
  } else {
    fill(x1, y1, x2, y1);
    fill(x1, y2, x2, y2);
    fill(x1, y1, x1, y2);
    fill(x2, y1, x2, y2);
  }
  PlaneChanged();
}

void Console::SetBackdrop(int colour) {
  TraceOperation(config_.trace, now_us_, "SetBackdrop",
                 [&](TraceLineBuilder& line) { line.Int(colour); });
  backdrop_ = colour & 7;
  PlaneChanged();
}

void Console::Tone(int hz, double duration) {
  AdvanceTo(tone_end_us_ - kToneOverlap, false);
  TraceOperation(config_.trace, now_us_, "Tone",
                 [&](TraceLineBuilder& line) { line.Int(hz).Duration(duration); });
  const int64_t length = ToneLength(duration);
  host_.Sound(now_us_, hz, length);
  tone_end_us_ = Later(now_us_, length);
}

void Console::Beep() {
  AdvanceTo(tone_end_us_, false);
  TraceOperation(config_.trace, now_us_, "Beep");
  const int64_t length = ToneLength(kBeepDuration);
  host_.Sound(now_us_, kBeepHz, length);
  tone_end_us_ = Later(now_us_, length);
}

void Console::Pause(int seconds) {
  TraceOperation(config_.trace, now_us_, "Pause",
                 [&](TraceLineBuilder& line) { line.Int(seconds); });
  AdvanceTo(Later(now_us_, int64_t{seconds} * 1'000'000), true);
}

void Console::CountDelay(int64_t iterations) {
  TraceOperation(config_.trace, now_us_, "CountDelay",
                 [&](TraceLineBuilder& line) { line.Int(iterations); });
  AdvanceTo(Later(now_us_, iterations), false);
}

int Console::ReadKey() {
  AdvanceTo(now_us_ + kReadKeyCost, false);
  const int ch = keys_.Take();
  // A poll that found nothing is traced only when every operation is.
  TraceOperation(ch != kNoKey ? config_.trace : TraceAll(), now_us_, "ReadKey",
                 [&](TraceLineBuilder& line) {
                   const char byte = static_cast<char>(ch);
                   line.TextResult(ch == kNoKey ? std::string_view{} : std::string_view{&byte, 1});
                 });
  return ch;
}

uint8_t Console::KeyGroupState(int group) {
  uint8_t bits = 0;
  switch (group) {
    case 5:
      if (keys_.Held(HeldKey::Z)) bits |= 1 << 1;
      if (keys_.Held(HeldKey::X)) bits |= 1 << 2;
      break;
    case 6:
      if (keys_.Held(HeldKey::Space)) bits |= 1 << 4;
      break;
    case 7:
      if (keys_.Held(HeldKey::Left)) bits |= 1 << 3;
      if (keys_.Held(HeldKey::Right)) bits |= 1 << 4;
      break;
    default:
      break;
  }
  TraceOperation(TraceAll(), now_us_, "KeyGroupState", [&](TraceLineBuilder& line) {
    char result[8];
    std::snprintf(result, sizeof result, "0x%02X", bits);
    line.Int(group).Result(result);
  });
  return bits;
}

const GlyphRecord* Console::UserGlyph(uint16_t jis) const {
  if (jis < kFirstUserGlyph || jis > kLastUserGlyph) return nullptr;
  return &user_glyphs_[jis - kFirstUserGlyph];
}

bool Console::ReadGlyph(uint16_t jis, GlyphRecord& record) {
  const GlyphRecord* stored = UserGlyph(jis);
  TraceOperation(config_.trace, now_us_, "ReadGlyph", [&](TraceLineBuilder& line) {
    line.Jis(jis);
    if (!stored) line.Result("failed");
  });
  if (!stored) return false;
  record = *stored;
  return true;
}

bool Console::DefineGlyph(uint16_t jis, const GlyphRecord& record) {
  const bool user = jis >= kFirstUserGlyph && jis <= kLastUserGlyph;
  TraceOperation(config_.trace, now_us_, "DefineGlyph", [&](TraceLineBuilder& line) {
    line.Jis(jis);
    if (!user) line.Result("failed");
  });
  if (!user) return false;
  user_glyphs_[jis - kFirstUserGlyph] = record;
  Changed();
  return true;
}

double Console::Random() {
  constexpr uint32_t kMask = (1u << 24) - 1;
  random_state_ = static_cast<uint32_t>((uint64_t{random_state_} * 16598013u + 12820163u) & kMask);
  const double value = random_state_ / 16777216.0;
  TraceOperation(config_.trace, now_us_, "Random", [&](TraceLineBuilder& line) {
    char result[16];
    std::snprintf(result, sizeof result, "%.6f", value);
    line.Result(result);
  });
  return value;
}

void Console::SetErrorTrap() {
  TraceOperation(config_.trace, now_us_, "SetErrorTrap");
  error_trap_ = true;
}

void Console::ClearErrorTrap() {
  TraceOperation(config_.trace, now_us_, "ClearErrorTrap");
  error_trap_ = false;
}

void Console::EndProgram() {
  TraceOperation(config_.trace, now_us_, "EndProgram");
  if (config_.trace) config_.trace->flush();
  if (file_fd_ >= 0) {
    ::close(file_fd_);
    file_fd_ = -1;
    file_readable_ = file_writable_ = false;
  }
  throw ProgramEnd{0};
}

}  // namespace gulborin
