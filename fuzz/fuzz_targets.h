// SPDX-License-Identifier: GPL-2.0-or-later
// What each fuzz target does with one input, shared by the libFuzzer entry points and the
// test that replays the kept regression cases. Each returns an empty string when the input
// was handled soundly, else what went wrong (the fuzzer then aborts on it).
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/machine/console.h"
#include "console/headless/headless_host.h"
#include "console/input/input_script.h"
#include "console/input/recorded_drive.h"
#include "console/terminal/key_decoder.h"
#include "game_state.h"
#include "shell/saved_files.h"
#include "shell/start_up.h"

namespace gulborin::fuzzing {

// The reading rule on any 10 bytes, and its rounding: the number read is finite, rounds to
// the nearest whole number (or to nothing only beyond 32 bits), and a number the program
// writes reads back as itself.
inline std::string SavedField(std::span<const uint8_t> data) {
  std::array<uint8_t, 10> field{};
  for (size_t i = 0; i < field.size() && i < data.size(); ++i) field[i] = data[i];
  const double v = ReadNumber(field);
  // Ten bytes hold at most ten digits: the value is finite and below 1e10 in size.
  if (!std::isfinite(v) || std::fabs(v) >= 1e10) return "ReadNumber gave " + std::to_string(v);
  const std::optional<int32_t> rounded = RoundToInt32(v);
  const double low = std::numeric_limits<int32_t>::min();
  const double high = std::numeric_limits<int32_t>::max();
  if (rounded) {
    if (std::fabs(static_cast<double>(*rounded) - v) > 0.5) {
      return "RoundToInt32(" + std::to_string(v) + ") gave " + std::to_string(*rounded);
    }
    const std::array<uint8_t, 10> written = NumberToField(*rounded);
    const double back = ReadNumber(written);
    // A sign and ten digits do not fit: the field keeps the first nine digits.
    const bool cut = std::fabs(static_cast<double>(*rounded)) >= 1e9;
    if (!cut && back != static_cast<double>(*rounded)) {
      return "the field of " + std::to_string(*rounded) + " reads back as " + std::to_string(back);
    }
    if (cut && back != std::trunc(static_cast<double>(*rounded) / 10.0)) {
      return "the cut field of " + std::to_string(*rounded) + " reads back as " +
             std::to_string(back);
    }
  } else if (v > low - 0.5 && v < high + 0.5) {
    return "RoundToInt32(" + std::to_string(v) + ") gave nothing inside the 32-bit range";
  }
  return {};
}

// A scratch drive A: for this process, on a RAM disk where there is one.
inline const std::filesystem::path& ScratchDrive() {
  static const std::filesystem::path dir = [] {
    std::string pattern =
        (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) +
        "/gulborin-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(ScratchDrive(), ignored);
    });
    return std::filesystem::path(pattern);
  }();
  return dir;
}

inline void WriteBytesTo(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytesFrom(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A whole start-up and Shutdown on a fuzzed pair of saved files. The first byte says how
// many of the rest go to INV.SCO (its top bit: no INV.SPD at all); the others are INV.SPD.
// Checks: the values follow the reading rule, HiScore keeps its floor, INV.SCO is left as
// it was, and INV.SPD holds Speed's field over its first 10 bytes with its tail kept.
inline std::string StartUpOnFiles(std::span<const uint8_t> data) {
  if (data.empty()) return {};
  const bool no_speed_file = (data[0] & 0x80) != 0;
  const size_t sco_size = std::min<size_t>(data[0] & 0x7F, data.size() - 1);
  const std::string sco(reinterpret_cast<const char*>(data.data()) + 1, sco_size);
  const std::string spd(reinterpret_cast<const char*>(data.data()) + 1 + sco_size,
                        data.size() - 1 - sco_size);
  const std::filesystem::path& drive = ScratchDrive();
  const std::filesystem::path sco_path = drive / "INV.SCO";
  const std::filesystem::path spd_path = drive / "INV.SPD";
  WriteBytesTo(sco_path, sco);
  std::filesystem::remove(spd_path);
  if (!no_speed_file) WriteBytesTo(spd_path, spd);

  HeadlessHost host({});
  ConsoleConfig config;
  config.drive_a = drive;
  config.initial_user_glyph = HeadlessUserGlyph;
  Console console(host, std::move(config));
  Game game;
  StartUp(console, game);

  auto field_of = [](std::string_view bytes) {
    std::array<uint8_t, 10> field{};
    for (size_t i = 0; i < field.size() && i < bytes.size(); ++i)
      field[i] = static_cast<uint8_t>(bytes[i]);
    return field;
  };
  const double speed_read = ReadNumber(field_of(no_speed_file ? std::string() : spd));
  int32_t want_speed = 5;
  if (speed_read > 0) want_speed = RoundToInt32(speed_read).value_or(1);
  if (game.Speed != want_speed) {
    return "Speed " + std::to_string(game.Speed) + ", the file says " + std::to_string(want_speed);
  }
  const std::optional<int32_t> hi_read = RoundToInt32(ReadNumber(field_of(sco)));
  const int32_t want_hi = std::max<int32_t>(hi_read.value_or(0), 2000);
  if (game.HiScore != want_hi) {
    return "HiScore " + std::to_string(game.HiScore) + ", the file says " + std::to_string(want_hi);
  }
  try {
    Shutdown(console, game);
  } catch (const ProgramEnd&) {
  }
  if (ReadBytesFrom(sco_path) != sco) return "Shutdown changed INV.SCO";
  const std::array<uint8_t, 10> field = NumberToField(game.Speed);
  std::string want(field.begin(), field.end());
  if (!no_speed_file && spd.size() > 10) want += spd.substr(10);
  if (ReadBytesFrom(spd_path) != want)
    return "INV.SPD does not hold Speed " + std::to_string(game.Speed);
  return {};
}

// The headless input script: a script that is read has its events in time order; one
// that is not gives no events and an error naming the file and a line that exists. A
// script that ends with a line end reads alike with a blank line and a comment added.
inline std::string InputScriptText(std::span<const uint8_t> data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  const InputScript script = ParseInputScript(text, "fuzz");
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  if (!script.ok()) {
    if (!script.events.empty()) return "an unread script still gave events";
    if (!script.error.starts_with("fuzz:"))
      return "the error does not name the file: " + script.error;
    const size_t line = std::strtoul(script.error.c_str() + 5, nullptr, 10);
    if (line < 1 || line > lines) return "the error names no line of the script: " + script.error;
  } else {
    int64_t previous = 0;
    for (const InputEvent& event : script.events) {
      if (event.at_us < previous) return "events out of time order";
      previous = event.at_us;
    }
    if (script.drive) {
      // A recording's drive lines name only the game's two files, once each, and read back
      // as themselves when written again.
      std::string written = "# gulborin fuzz recording\n";
      bool first = true;
      for (const RecordedFile& file : script.drive->files) {
        if (file.name != "INV.SCO" && file.name != "INV.SPD") return "a drive file is no game file";
        if (file.bytes.size() > kDriveFileSeenBytes) return "a drive file's bytes are too long";
        written +=
            RecordedDriveLines({file.name, script.drive->disk, file.kind, file.bytes}, first);
        first = false;
      }
      if (script.drive->files.size() > 2) return "a drive file is named twice";
      if (script.drive->disk != DiskState::None && !script.drive->files.empty()) {
        const InputScript again = ParseInputScript(written, "fuzz");
        if (!again.ok() || !again.drive || again.drive->disk != script.drive->disk ||
            again.drive->files.size() != script.drive->files.size()) {
          return "the drive lines do not read back: " + written;
        }
        for (size_t i = 0; i < again.drive->files.size(); ++i) {
          const RecordedFile& a = again.drive->files[i];
          const RecordedFile& b = script.drive->files[i];
          const bool has_bytes = b.kind == FileKind::ReadWrite || b.kind == FileKind::ReadOnly;
          if (a.name != b.name || a.kind != b.kind || (has_bytes && a.bytes != b.bytes))
            return "a drive file does not read back: " + written;
        }
      }
    }
  }
  if (!text.empty() && text.back() == '\n') {
    const std::string longer = std::string(text) + "\n# end\n";
    const InputScript again = ParseInputScript(longer, "fuzz");
    if (again.ok() != script.ok() || again.events != script.events) {
      return "a blank line and a comment at the end changed what the script says";
    }
  }
  return {};
}

inline bool SameEvent(const KeyEvent& a, const KeyEvent& b) {
  return a.kind == b.kind && a.ch == b.ch && a.held == b.held && a.action == b.action &&
         a.key == b.key && a.row == b.row && a.column == b.column;
}

// The terminal's bytes: decoding them in one piece or in the pieces the first byte chooses
// gives the same events (a terminal may hand a sequence over in any split), nothing is left
// pending after the wait expires.
inline std::string TerminalBytes(std::span<const uint8_t> data) {
  if (data.empty()) return {};
  const uint8_t split = static_cast<uint8_t>(data[0] % 8 + 1);
  const std::span<const uint8_t> bytes = data.subspan(1);

  std::vector<KeyEvent> whole;
  KeyDecoder one;
  one.Feed(bytes, whole);
  one.Expire(whole);
  if (one.Pending()) return "a sequence is still pending after the wait expired";

  std::vector<KeyEvent> pieces;
  KeyDecoder many;
  for (size_t at = 0; at < bytes.size(); at += split) {
    many.Feed(bytes.subspan(at, std::min<size_t>(split, bytes.size() - at)), pieces);
  }
  many.Expire(pieces);
  if (whole.size() != pieces.size()) {
    return "split into pieces of " + std::to_string(split) + " the bytes give " +
           std::to_string(pieces.size()) + " events, whole " + std::to_string(whole.size());
  }
  for (size_t i = 0; i < whole.size(); ++i) {
    if (!SameEvent(whole[i], pieces[i])) {
      return "event " + std::to_string(i) + " differs when the bytes come in pieces of " +
             std::to_string(split);
    }
  }
  return {};
}

}  // namespace gulborin::fuzzing
