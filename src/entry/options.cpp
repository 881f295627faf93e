// SPDX-License-Identifier: GPL-2.0-or-later
#include "entry/options.h"

#include <array>
#include <charconv>

#include "console/support/shown_text.h"
#include "console/support/time_text.h"

namespace gulborin {

namespace {

// Builds the text only; the callers wrap it in a UsageError and throw. For --scale with 17 it ends
// "for --scale (a whole number 1..16)".
std::string Bad(std::string_view name, std::string_view value, std::string_view expected) {
  return "bad value '" + ShownName(value) + "' for " + std::string(name) + " (" +
         std::string(expected) + ")";
}

// The text must be the number and nothing else. std::from_chars skips no leading blanks and takes
// no plus sign, and an empty text gives an error. Both bounds are allowed values.
int ParseInt(std::string_view name, std::string_view text, int low, int high) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too big for int comes back as an error, not a wrapped value. The check on end catches
  // trailing characters: "12x" converts to 12 but stops at the x, so it is refused.
  if (error != std::errc{} || end != text.data() + text.size() || value < low || value > high) {
    throw UsageError{
        Bad(name, text, "a whole number " + std::to_string(low) + ".." + std::to_string(high))};
  }
  return value;
}

// The text is in milliseconds but the result is in microseconds, the unit until_us and snap_us are
// kept in.
int64_t ParseMs(std::string_view name, std::string_view text) {
  int64_t us = 0;
  if (!ParseMilliseconds(text, us)) {
    throw UsageError{Bad(name, text, "milliseconds, such as 1500 or 12.5")};
  }
  return us;
}

// An empty value can arrive as --trace= or as an empty argument. The message is made of name and
// what, such as "--trace needs a file name".
std::string NonEmpty(std::string_view name, std::string_view value, std::string_view what) {
  if (value.empty()) throw UsageError{std::string(name) + " needs " + std::string(what)};
  return std::string(value);
}

// Order matters: rows with the same consoles must stay together, since UsageText prints a heading
// each time that field changes, and the rows for every console come first because their heading is
// printed before the loop. The apply functions capture nothing, so they convert to plain function
// pointers. A row that leaves out the last field is not a setting and gets no --no- form. The
// array's size is deduced, so a new row needs no count changed.
const std::array kOptions{
    OptionSpec{"--console", "", "headless|window|terminal", "",
               "where the game runs: window (the default under X11/Wayland), terminal (the "
               "default elsewhere in a terminal) or headless (virtual clock, no I/O)",
               [](Options& o, std::string_view name, std::string_view v) {
                 // Checked before the store, so a refused value leaves the options as they were.
                 if (v != "headless" && v != "window" && v != "terminal") {
                   throw UsageError{Bad(name, v, "headless, window or terminal")};
                 }
                 o.console = v;
               },
               kSetting},
    OptionSpec{"--drive-a", "", "DIR", "",
               "the directory that stands for drive A: (default $XDG_DATA_HOME/gulborin/A, "
               "else ~/.local/share/gulborin/A)",
               [](Options& o, std::string_view name, std::string_view v) {
                 o.drive_a = NonEmpty(name, v, "a directory");
               },
               kSetting},
    OptionSpec{"--trace", "", "FILE", "",
               "one line per console operation ('-' for standard output)",
               [](Options& o, std::string_view name, std::string_view v) {
                 o.trace = NonEmpty(name, v, "a file name");
               }},
    OptionSpec{"--trace-all", "", "", "", "also trace empty key reads and every key-group read",
               [](Options& o, std::string_view, std::string_view v) { o.trace_all = v == "true"; }},
    OptionSpec{"--record", "", "FILE", "",
               "write the keyboard's changes as an input script, as the game goes",
               [](Options& o, std::string_view name, std::string_view v) {
                 o.record = NonEmpty(name, v, "a file name");
               }},
    OptionSpec{"--replay", "", "FILE", "",
               "play a recording (or any input script) instead of the keyboard: in the window "
               "and the terminal at real pace on a copy of drive A:, a key of yours ending it; "
               "headless as --input",
               [](Options& o, std::string_view name, std::string_view v) {
                 o.replay = NonEmpty(name, v, "a file name");
               }},
    OptionSpec{"--help", "-h", "", "", "print this and exit",
               [](Options& o, std::string_view, std::string_view v) { o.help = v == "true"; }},
    OptionSpec{"--version", "", "", "", "print the version and exit",
               [](Options& o, std::string_view, std::string_view v) { o.version = v == "true"; }},
    OptionSpec{"--settings", "", "FILE", "",
               "read this settings file instead of $XDG_CONFIG_HOME/gulborin/gulborin.conf",
               [](Options& o, std::string_view name, std::string_view v) {
                 o.settings = NonEmpty(name, v, "a file name");
               }},
    OptionSpec{
        "--no-settings", "", "", "", "read no settings file",
        [](Options& o, std::string_view, std::string_view v) { o.no_settings = v == "true"; }},

    OptionSpec{"--input", "", "FILE", "headless", "key events, an input script",
               [](Options& o, std::string_view, std::string_view v) { o.input = v; }},
    OptionSpec{"--until", "", "MS", "headless", "stop there (default 600000)",
               [](Options& o, std::string_view name, std::string_view v) {
                 // A second --until replaces the first, unlike --snap, which collects its times.
                 o.until_us = ParseMs(name, v);
               }},
    OptionSpec{"--screen", "", "FILE", "headless", "screen dumps ('-' for standard output)",
               [](Options& o, std::string_view, std::string_view v) { o.screen = v; }},
    OptionSpec{"--png", "", "DIR", "headless", "PNG snapshots",
               [](Options& o, std::string_view, std::string_view v) { o.png = v; }},
    OptionSpec{"--snap", "", "MS", "headless", "when to dump or snap (repeatable)",
               [](Options& o, std::string_view name, std::string_view v) {
                 // Times are kept in the order given; nothing here sorts them or drops duplicates.
                 o.snap_us.push_back(ParseMs(name, v));
               }},

    OptionSpec{"--scale", "", "N", "window",
               "pixel scale 1..16 (default: as the window was left, else the largest that fits "
               "the desktop)",
               [](Options& o, std::string_view name, std::string_view v) {
                 // The lower bound of 1 keeps 0 free to mean that no scale was asked for.
                 o.scale = ParseInt(name, v, 1, 16);
               },
               kSetting},
    OptionSpec{"--aspect", "", "16:10|4:3", "window",
               "square pixels, or the 640x480 shape of a CRT",
               [](Options& o, std::string_view name, std::string_view v) {
                 if (v != "16:10" && v != "4:3") throw UsageError{Bad(name, v, "16:10 or 4:3")};
                 // Assigned for both values, not just set for 4:3, so that --aspect 16:10 on the
                 // command line can undo a 4:3 already in the base options.
                 o.aspect_4_3 = v == "4:3";
               },
               kSetting},
    OptionSpec{"--fullscreen", "", "", "window",
               "start in desktop fullscreen (default: as the window was left)",
               [](Options& o, std::string_view, std::string_view v) { o.fullscreen = v == "true"; },
               kSetting},
    OptionSpec{"--fill", "", "", "window",
               "fill the screen: whole multiples first, the rest sharp bilinear, the shape kept "
               "(default: in fullscreen, not in a window, which keeps whole multiples)",
               [](Options& o, std::string_view, std::string_view v) { o.fill = v == "true"; },
               kSetting},
    OptionSpec{"--look", "", "plain|crt", "window",
               "the picture plain (the default), or with the dark gaps between the lines of "
               "a CRT",
               [](Options& o, std::string_view name, std::string_view v) {
                 if (v != "plain" && v != "crt") throw UsageError{Bad(name, v, "plain or crt")};
                 // As with --aspect, plain stores false and so overrides a crt set earlier.
                 o.look_crt = v == "crt";
               },
               kSetting},
    OptionSpec{
        "--focus-pause", "", "", "window",
        "pause while the window is in the background, until it is back (the default; "
        "--no-focus-pause keeps playing)",
        [](Options& o, std::string_view, std::string_view v) { o.focus_pause = v == "true"; },
        kSetting},

    OptionSpec{"--volume", "", "0..100", "window terminal",
               "beeper volume (default 50; the window's as it was left)",
               [](Options& o, std::string_view name, std::string_view v) {
                 // 0 is a real volume; not given is the empty optional, so the two stay apart.
                 o.volume = ParseInt(name, v, 0, 100);
               },
               kSetting},
    OptionSpec{"--mute", "", "", "window terminal",
               "open no audio device (default: sound on; the window's as it was left)",
               [](Options& o, std::string_view, std::string_view v) {
                 o.mute = v == "true";
                 // mute is a plain bool, so false alone could mean --no-mute or nothing said. This
                 // flag is set for both forms and tells them apart.
                 o.mute_given = true;
               },
               kSetting},
};

constexpr size_t kWidth = 79;
constexpr size_t kHelpColumn = 20;

// Appends `text` word by word, lines starting at `column` and ending by kWidth.
void Wrap(std::string& out, std::string_view text, size_t column, size_t at) {
  // The caller must already have filled the line up to at. While at equals column the line is
  // still empty, so its first word gets no space before it and is never moved down; a word too
  // long for the line is therefore written whole and runs past the width. With column 20 and at
  // 75, a word of 3 ends at 79 and fits, while one of 4 would end at 80 and starts a new line.
  while (!text.empty()) {
    const size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    // The last word needs its own case: npos + 1 wraps round to 0, so substr would give the whole
    // text back and the loop would not end.
    text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
    if (at > column && at + 1 + word.size() > kWidth) {
      out += "\n" + std::string(column, ' ');
      at = column;
    } else if (at > column) {
      out += ' ';
      ++at;
    }
    out += word;
    at += word.size();
  }
  out += '\n';
}

// The form shared by the synopsis and the list below it: "--drive-a DIR" for an option with a
// value, the bare name for a flag.
std::string Spelling(const OptionSpec& row) {
  std::string text(row.name);
  if (!row.value_name.empty()) text += " " + std::string(row.value_name);
  return text;
}

// The game's keys, for --help.
constexpr std::array<KeySpec, 14> kKeys{{
    {"cursor left / Z, cursor right / X", "move the cannon"},
    {"space bar", "fire; on the title screen, start a game"},
    {"+ or ;, -", "faster, slower (the pace is the number of keyboard polls per tick)"},
    {"!", "ends the current tick's polling at once (held, the game runs faster)"},
    {"ESC or Ctrl-C", "quit the game (the game-over line, then the program ends)"},
    {"RETURN", "end the program at once"},
    {"any other key", "on the completed title screen, end the program"},
    {"F9", "(window, page) fill the screen, or whole multiples only again (a terminal has "
           "its grid of characters)"},
    {"F11 or Alt+Enter", "(window) toggle fullscreen"},
    {"F12", "(window) save a screenshot as a PNG"},
    {"Pause or F1; Ctrl-P", "pause the game, and go on (window; terminal; the page: all three)"},
    {"F2; Ctrl-O", "sound off, and on again (window and page; terminal)"},
    {"F3, F4; Ctrl-D, Ctrl-U", "volume down, up (window and page; terminal)"},
    {"controller",
     "(window, page) d-pad or left stick: cursor keys; south button: space; east: "
     "ESC; shoulders: - and +; start: space"},
}};

}  // namespace

// The span points into the static table, so it stays valid for as long as the program runs.
std::span<const OptionSpec> OptionTable() { return kOptions; }

// Needs both conditions: --mute gives --no-mute, while --trace-all is a flag but no setting, and
// --scale is a setting but takes a value, so both give an empty string. The substr drops the two
// leading dashes.
std::string NegatedName(const OptionSpec& row) {
  return row.setting && row.flag() ? "--no-" + std::string(row.name.substr(2)) : "";
}

const OptionSpec* FindOption(std::string_view name) {
  // Matches whole names, with no abbreviations. Without the test for an empty alias, an empty
  // argument would match the first row that has none.
  for (const OptionSpec& row : kOptions)
    if (name == row.name || (!row.alias.empty() && name == row.alias)) return &row;
  return nullptr;
}
std::span<const KeySpec> KeyTable() { return kKeys; }

// The pair is compared as one exact string, so another combination of consoles in the table would
// need its own case here to read well.
std::string ConsoleList(std::string_view consoles) {
  return consoles == "window terminal" ? "--console window or terminal"
                                       : "--console " + std::string(consoles);
}

// Works from left to right on a copy of base, so a later option overrides an earlier one and both
// override the settings file. Each argument is split from its value, looked up, given a value and
// handed to the row's apply; the first fault throws and no options are returned.
Options ParseOptions(int argc, const char* const* argv, Options base) {
  Options options = std::move(base);
  // Whatever base carries here is dropped, so the list names just the console-specific options
  // typed on this command line.
  options.host_specific.clear();
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::optional<std::string_view> attached;
    if (arg.starts_with("--")) {
      // Split at the first '=', so --trace=a=b has the value "a=b". An attached empty value still
      // counts as attached, and a single-dash argument such as -h is not split.
      if (const size_t eq = arg.find('='); eq != std::string_view::npos) {
        attached = arg.substr(eq + 1);
        arg = arg.substr(0, eq);
      }
    }
    // The full name is tried first, so --no-settings, which has a row of its own, is found here
    // and not taken for the negation of --settings.
    const OptionSpec* row = FindOption(arg);
    bool on = true;
    if (!row && arg.starts_with("--no-")) {
      row = FindOption("--" + std::string(arg.substr(5)));
      // Stripping the prefix can find a row that has no negative form: --no-scale finds --scale,
      // whose NegatedName is empty, and is refused as unknown.
      if (row && NegatedName(*row) != arg) row = nullptr;
      on = false;
    }
    if (!row) {
      throw UsageError{"unknown option '" + ShownName(argv[i]) + "' (gulborin --help lists them)"};
    }
    // The spelling as typed, without any attached value, so that messages and host_specific say
    // --no-mute or -h when that is what was given.
    const std::string name(arg);
    std::string_view value;
    // A flag never takes the next argument, and even --mute=true is refused; the value passed on
    // comes from the spelling alone.
    if (row->flag()) {
      if (attached) throw UsageError{name + " takes no value"};
      value = on ? "true" : "false";
    } else if (attached) {
      value = *attached;
    } else if (i + 1 < argc) {
      // The next argument is taken whatever it looks like. That lets "--screen -" name standard
      // output, but it also makes "--trace --mute" trace to a file called --mute. Advancing i
      // keeps the value from being parsed as an option.
      value = argv[++i];
    } else {
      throw UsageError{name + " needs a value"};
    }
    row->apply(options, name, value);
    // Recorded after apply, so a refused value never gets here. The consoles are kept as a view
    // into the static table, which outlives the options.
    if (!row->consoles.empty()) options.host_specific.emplace_back(name, row->consoles);
  }
  return options;
}

// Puts together the synopsis, the options under their console headings, the keys, the settings
// file's format and the pointers to the documents, mostly from the tables, so a new row shows up
// without a change here.
std::string UsageText() {
  std::string out = "usage: gulborin";
  size_t at = out.size();
  // "usage: gulborin" is 15 characters, so the first item starts at column 16. A continued line is
  // padded with 15 spaces and the item brings its own leading space, which lines it up under the
  // first.
  const size_t indent = at + 1;
  auto synopsis = [&](std::string_view item) {
    // An item moves to the next line whole, so an option is not parted from its value name.
    if (at + 1 + item.size() > kWidth) {
      out += "\n" + std::string(indent - 1, ' ');
      at = indent - 1;
    }
    out += " " + std::string(item);
    at += 1 + item.size();
  };
  for (const OptionSpec& row : kOptions)
    if (row.consoles.empty()) synopsis("[" + Spelling(row) + "]");
  synopsis("[console options]");
  out += "\n";

  out += "every console:\n";
  std::string_view section = "";
  for (const OptionSpec& row : kOptions) {
    // The section starts out empty, so the leading rows for every console print no second heading.
    if (row.consoles != section) {
      section = row.consoles;
      out += ConsoleList(section) + ":\n";
    }
    std::string head = "  " + Spelling(row);
    if (!row.alias.empty()) head += ", " + std::string(row.alias);
    if (const std::string no = NegatedName(row); !no.empty()) head += ", " + no;
    out += head;
    // At least one space must stay between the head and the help. "  --drive-a DIR" is 15
    // characters and gets 5 spaces; a head of 19 still fits with one, and from 20 on the help
    // starts on the next line.
    if (head.size() + 1 > kHelpColumn) {
      out += "\n" + std::string(kHelpColumn, ' ');
    } else {
      out += std::string(kHelpColumn - head.size(), ' ');
    }
    Wrap(out, row.help, kHelpColumn, kHelpColumn);
  }

  out += "keys:\n";
  for (const auto& [keys, what] : kKeys) {
    std::string head = "  " + std::string(keys);
    out += head;
    constexpr size_t kKeyColumn = kHelpColumn;
    // The same rule as for the options, so both lists share one help column.
    out += head.size() + 1 > kKeyColumn ? "\n" + std::string(kKeyColumn, ' ')
                                        : std::string(kKeyColumn - head.size(), ' ');
    Wrap(out, what, kKeyColumn, kKeyColumn);
  }
  std::string settings;
  for (const OptionSpec& row : kOptions) {
    if (!row.setting) continue;
    // Names go without their dashes, as they are written in the settings file.
    settings += (settings.empty() ? "" : ", ") + std::string(row.name.substr(2));
  }
  std::string actions;
  for (const ActionSpec& row : BoundActions())
    actions += (actions.empty() ? "" : ", ") + std::string(row.name);
  out += "settings:\n  ";
  // The joined text is a temporary that lives until Wrap returns, which is long enough for the
  // view Wrap takes of it. The two spaces already written are why it starts at column 2.
  Wrap(out,
       "$XDG_CONFIG_HOME/gulborin/gulborin.conf (else ~/.config/gulborin/gulborin.conf) "
       "holds lines 'name = value' (a flag: true or false), '#' comments and blank lines; the "
       "command line wins over it. The settings: " +
           settings +
           ". After a line '[keys]', lines 'action = key[, key...]' bind keys: a key bound to "
           "a move or fire adds to the game's own, one bound to a console's action replaces "
           "that console's keys for it. The actions: " +
           actions + ". The keys: " + KeyNameList() + ".",
       2, 2);
  // Added directly, not through Wrap, which keeps these line breaks as they stand.
  // GULBORIN_DOC_DIR has to be a string literal, since it is joined with its neighbours at compile
  // time.
  out +=
      "See " GULBORIN_DOC_DIR
      "/README.md for the game and its front ends,\n"
      "    " GULBORIN_DOC_DIR
      "/docs/settings.md for every setting and key name,\n"
      "    " GULBORIN_DOC_DIR "/docs/headless.md for the headless formats and the input scripts.\n";
  return out;
}

}  // namespace gulborin
