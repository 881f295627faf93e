// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: one table of options, from which the parser, the usage text, the
// settings file, the manual page and the shell completions are made, so they cannot drift.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/input/key_bindings.h"

namespace gulborin {

// A command line that cannot run: the entry prints "gulborin: <message>" and exits with 2.
struct UsageError {
  std::string message;
};

// What the command line asked for, as given; the entry decides the rest.
struct Options {
  std::string console;  // empty: chosen by what the session offers
  std::optional<std::filesystem::path> drive_a;
  // drive_a came from the settings file, not the command line: the player's own drive, on
  // which a replay neither plays nor writes.
  bool drive_a_from_settings = false;
  std::optional<std::string> trace;
  bool trace_all = false;
  std::optional<std::string> record;
  std::optional<std::string> replay;
  bool help = false;
  bool version = false;
  std::optional<std::filesystem::path> settings;  // another settings file
  bool no_settings = false;

  std::optional<std::string> input;
  std::optional<int64_t> until_us;
  std::optional<std::string> screen;
  std::optional<std::filesystem::path> png;
  std::vector<int64_t> snap_us;

  int scale = 0;  // 0: not asked for (as the window was left, else its own choice)
  bool scale_from_settings = false;  // the settings file named it, the command line not
  bool aspect_4_3 = false;
  std::optional<bool> fullscreen;  // none: as the window was left
  std::optional<bool> fill;        // none: filling in fullscreen, whole multiples in a window
  bool look_crt = false;
  bool focus_pause = true;
  std::optional<int> volume;
  bool mute = false;
  // --mute or --no-mute, here or in the settings file.
  bool mute_given = false;
  KeyBindings keys;  // the settings file's [keys]; the command line has none

  // Console-specific options in the order given, with the consoles each is for.
  std::vector<std::pair<std::string, std::string_view>> host_specific;
};

struct OptionSpec {
  std::string_view name;        // "--console"
  std::string_view alias;       // another spelling ("-h"), or empty
  std::string_view value_name;  // "FILE"; empty for an option that takes no value
  std::string_view consoles;    // empty: every console; else "headless", "window terminal", ...
  std::string_view help;        // one sentence, wrapped by the usage text
  // Checks the value and stores it; throws UsageError. A flag's value is "true" or "false".
  void (*apply)(Options& options, std::string_view name, std::string_view value);
  // Also a line of the settings file; such a flag has a --no- form that turns it off.
  bool setting = false;

  bool flag() const { return value_name.empty(); }
};

// Marks an option's row as a setting.
inline constexpr bool kSetting = true;

// Every option, in the order the usage text lists them.
std::span<const OptionSpec> OptionTable();

// A key of the game or of a console, as --help and the manual list them.
struct KeySpec {
  std::string_view keys;  // "ESC or Ctrl-C"
  std::string_view what;  // what it does
};
std::span<const KeySpec> KeyTable();

// "--no-mute" for a flag that is a setting, so that the command line can undo the
// settings file; empty for any other option.
std::string NegatedName(const OptionSpec& row);

// The option named "--name" (or by its alias); nullptr when there is none.
const OptionSpec* FindOption(std::string_view name);

// Applies the command line over `base` (what the settings file set); throws UsageError
// naming the first fault.
Options ParseOptions(int argc, const char* const* argv, Options base = {});

// What --help prints: the options by the consoles they are for, then the game's keys.
std::string UsageText();

// "--console window or terminal" for the consoles of an OptionSpec.
std::string ConsoleList(std::string_view consoles);

}  // namespace gulborin
