// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the manual page and the shell completions from the option table, so that they
// say what --help says and cannot drift from the parser:
//   make_manual VERSION gulborin.6 gulborin.bash _gulborin
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "entry/options.h"

namespace {

using gulborin::OptionSpec;

// Text for a roff line: backslashes and hyphens escaped, no line starting as a request.
std::string Roff(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // The backslash is roff's own escape character, so a literal one has to be written as \e. A
    // bare hyphen may be typeset as a typographic hyphen, while \- gives the minus sign that a
    // reader can copy into a shell: --settings comes out as \-\-settings.
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // \& is a zero-width character: it stops roff from taking a leading dot or quote as a request
  // and prints nothing. The check looks at the start of the text and not after line breaks inside
  // it, so pass one line at a time.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

// Turns an option's consoles into the heading of its group in the OPTIONS section. An empty value
// means that the option belongs to no console in particular. A single name such as "terminal"
// becomes "The terminal console"; a new combination of names needs its own case here, as the pair
// below has.
std::string SectionTitle(std::string_view consoles) {
  if (consoles.empty()) return "Every console";
  if (consoles == "window terminal") return "The window and the terminal";
  return "The " + std::string(consoles) + " console";
}

// The settings file's part of the page: its form, then every option that is a setting.
std::string Settings() {
  // Collected in a pass of its own, before the page text is built, because the list stands in the
  // middle of a sentence of that text.
  std::string negated;
  for (const OptionSpec& row : gulborin::OptionTable()) {
    const std::string no = gulborin::NegatedName(row);
    if (no.empty()) continue;
    // The parentheses on the right make a std::string first; without them two string literals
    // would be added, which does not compile. The separator depends on what is already in the
    // list, so the first name gets none.
    negated += (negated.empty() ? "" : ", ") + ("\\fB" + Roff(no) + "\\fR");
  }
  // The fixed text is already roff, with its hyphens and fonts escaped by hand, and so must not go
  // through Roff, which would escape the backslashes again. What comes from the table does go
  // through it.
  std::string out =
      ".SH SETTINGS\n"
      "At start gulborin reads \\fI$XDG_CONFIG_HOME/gulborin/gulborin.conf\\fR (else "
      "\\fI~/.config/gulborin/gulborin.conf\\fR), or the file \\fB\\-\\-settings\\fR "
      "names; \\fB\\-\\-no\\-settings\\fR reads none. Each line is "
      "\\fIname\\fR \\fB=\\fR \\fIvalue\\fR, the name being an option's without "
      "\\fB\\-\\-\\fR and the value as the option takes it; a flag takes \\fBtrue\\fR, "
      "\\fBfalse\\fR, \\fByes\\fR or \\fBno\\fR. Blank lines and lines starting with "
      "\\fB#\\fR are skipped. A later line wins over an earlier one, and the command line "
      "wins over the file (" +
      negated +
      " undo a flag the file sets). A setting for another "
      "console than the one that runs is kept for it, not refused. A line that cannot be "
      "taken is skipped with a warning \\fIFILE\\fR:\\fILINE\\fR: why; the game still "
      "runs. A file larger than 64 KiB, or not a regular file, is not read. A line "
      "\\fB[\\fR\\fIsection\\fR\\fB]\\fR starts a section: \\fB[keys]\\fR (see "
      "\\fBKEY BINDINGS\\fR); the lines of an unknown one are skipped with one warning.\n"
      ".PP\nThe settings:\n";
  for (const OptionSpec& row : gulborin::OptionTable()) {
    if (!row.setting) continue;
    // On the command line a flag stands alone, but a line of the settings file needs something
    // after the equals sign, so the page shows the two words for it.
    const std::string_view value = row.flag() ? "true|false" : row.value_name;
    // The settings file names an option without its two leading hyphens, so substr(2) cuts them
    // before escaping: --scale gives "scale". This relies on each setting's name starting with
    // "--". After .TP the first line is the tag and what follows is its indented text, hence the
    // line break before the help.
    out += ".TP\n\\fB" + Roff(row.name.substr(2)) + "\\fR = \\fI" + Roff(value) + "\\fR\n" +
           Roff(row.help);
    if (!row.consoles.empty()) out += " (" + Roff(gulborin::ConsoleList(row.consoles)) + ")";
    // The full stop is added here, after the optional list of consoles, so the help texts in the
    // table must not end with one of their own.
    out += ".\n";
  }
  out +=
      ".PP\nFor example:\n.PP\n.RS\n.nf\n"
      "# the window three times as large, the shape of a CRT, no sound\n"
      "scale = 3\naspect = 4:3\nmute = yes\n"
      ".fi\n.RE\n"
      ".PP\nThe window starts with the scale, fullscreen state, volume and mute the command "
      "line names, else those of the settings file, else those it was last left with, else "
      "its own choice.\n";
  return out;
}

// The [keys] section: its actions, each console's own keys for them, and the key names.
std::string KeyBindings() {
  // Joins the bold names of some keys with commas. No keys give an empty string, which the loop
  // below tests in order to leave out that console's part.
  auto names = [](std::span<const gulborin::KeyId> keys) {
    std::string out;
    for (const gulborin::KeyId key : keys)
      out += (out.empty() ? "" : ", ") + ("\\fB" + Roff(gulborin::KeyNameOf(key).name) + "\\fR");
    return out;
  };
  std::string out =
      ".SH KEY BINDINGS\n"
      "After a line \\fB[keys]\\fR, each line of the settings file is "
      "\\fIaction\\fR \\fB=\\fR \\fIkey\\fR[\\fB,\\fR \\fIkey\\fR...]. A key bound to a move "
      "or to fire acts exactly as the game's own key for it, held and typed alike, and the "
      "game's keys go on working. A key bound to a console's own action takes the place of "
      "that console's keys for it (the window's F11 and Alt+Enter together); where the "
      "file says nothing of an action, its keys stay, except those bound to another. The "
      "game's own keys cannot be bound, nor one key to two actions: such a line, an unknown "
      "action or an unknown key name is skipped with a warning \\fIFILE\\fR:\\fILINE\\fR: "
      "why. A later line for an action replaces the earlier one.\n"
      ".PP\nThe actions, with each console's own keys:\n";
  for (const gulborin::ActionSpec& row : gulborin::BoundActions()) {
    out += ".TP\n\\fB" + Roff(row.name) + "\\fR\n" + Roff(row.what);
    const std::string window = names(row.window_keys);
    const std::string terminal = names(row.terminal_keys);
    if (!window.empty()) out += "; window: " + window;
    // Alt+Enter is added by hand and carries on the list of window keys just written, so it reads
    // properly as long as Fullscreen has at least one window key. It has to come before the
    // terminal's part.
    if (row.Is(gulborin::PortAction::Fullscreen)) out += ", Alt+Enter";
    if (!terminal.empty()) out += "; terminal: " + terminal;
    out += ".\n";
  }
  out += ".PP\nThe key names, in any case: " + Roff(gulborin::KeyNameList()) +
         ". Letters, digits and symbols are the keys that carry them on the keyboard's layout "
         "(the window) or that type them, shifted as on a US keyboard (the terminal). A terminal "
         "tells \\fBpause\\fR, the keypad (\\fBkp\\-\\fR) and \\fBctrl\\-h\\fR, "
         "\\fBctrl\\-i\\fR, \\fBctrl\\-j\\fR, \\fBctrl\\-m\\fR apart from other keys only "
         "in the kitty keyboard protocol; elsewhere such a binding is unused, and said so once "
         "when the game ends.\n"
         ".PP\nFor example:\n.PP\n.RS\n.nf\n"
         "[keys]\nleft = a\nright = d\nfire = w, kp\\-0\npause = p\n"
         ".fi\n.RE\n";
  return out;
}

// The title screen's Japanese, line by line in English, for a player who reads none.
std::string TitleScreen() {
  // Fixed roff text, with hyphens escaped by hand. Each .TP takes the next line as its tag, so a
  // second sentence under the same tag is set apart with .br instead. The .RS and .RE indent the
  // whole list and must stay paired.
  return ".SH THE TITLE SCREEN\n"
         "The title is in Japanese, as the original's. From the top, it says:\n"
         ".RS\n"
         ".TP\n(the top line)\n\"ZOB's mini-game, that's what it is!\"\n"
         ".TP\n\\fBGULBORIN\\fR\nThe game's name, over the three kinds of invader: "
         "30 points for the top row, 20 for the next two, 10 for the last two.\n"
         ".TP\n(the cannon)\n\"The cursor keys (or the [Z] [X] keys) move it left and right.\"\n"
         ".br\n\"The space bar fires a shot.\"\n"
         ".TP\n(the speed)\n\"Once a game has started, set its speed with the [+] and [\\-] "
         "keys.\"\n"
         ".br\n\"(Today's machines are too fast: slow it down with the [\\-] key.)\"\n"
         ".TP\n(blinking)\n\"Press the space bar now, and the game begins!\"\n"
         ".TP\n(below it)\n\"(Any other key quits.)\"\n"
         ".RE\n"
         ".PP\nSo on the title the space bar starts a game and any other key ends the program; "
         "while its lines are being typed out, the space bar skips the rest of them and "
         "RETURN ends the program. In play, the bottom line says \"The [ESC] key at the top "
         "left quits.\" A pause shows the keys of the console as bound, in English.\n";
}

// Puts the page together in the order in which it is read: fixed text written here, the options
// and keys from their tables, and the longer sections from TitleScreen, Settings and KeyBindings.
// Each part ends with a line break, because the next one starts with a request, which roff
// recognises at the start of a line.
std::string Manual(std::string_view version) {
  std::string out;
  // .TH has to come before the sections, as it sets up the page's header and footer. The version
  // is placed inside a quoted argument as given, without Roff, so it must not contain a double
  // quote.
  out += ".TH GULBORIN 6 \"\" \"gulborin " + std::string(version) + "\" \"Games\"\n";
  // The form "name \- description" on one line is what the tools that index manual pages for
  // whatis and apropos look for.
  out += ".SH NAME\ngulborin \\- faithful port of a small PC\\-9801 text\\-screen shooting game\n";
  out += ".SH SYNOPSIS\n.B gulborin\n[\\fIoptions\\fR]\n";
  out +=
      ".SH DESCRIPTION\n"
      "A formation of 55 invaders marches and drops bombs; your cannon fires one shot at a "
      "time, four shields wear away and a mystery ship crosses the top. The game lives on "
      "the PC\\-9801's 80x25 text screen, and keeps the original's rules, pace, picture "
      "and beeps, quirks included.\n.PP\n"
      "With no \\fB\\-\\-console\\fR, gulborin opens a window when a display can be "
      "opened, else plays in the terminal when standard input and output are one.\n";
  out += TitleScreen();
  out += ".SH OPTIONS\n";
  // A value that stands for no group, so that the first row opens a heading even when its consoles
  // are empty. Starting from an empty string would leave such a first group without its title.
  std::string_view section = "\x01";
  for (const OptionSpec& row : gulborin::OptionTable()) {
    // A heading is written whenever the consoles differ from those of the row before, so rows of
    // one group must be neighbours in the table. The order "", "window", "" would print "Every
    // console" twice.
    if (row.consoles != section) {
      section = row.consoles;
      out += ".SS " + SectionTitle(section) + "\n";
    }
    // The tag line is built up piece by piece: name, alias, negated form, value name, each
    // optional one bringing its own separator. It must stay a single line, as .TP takes just one
    // line for the tag.
    out += ".TP\n\\fB" + Roff(row.name) + "\\fR";
    if (!row.alias.empty()) out += ", \\fB" + Roff(row.alias) + "\\fR";
    if (const std::string no = gulborin::NegatedName(row); !no.empty()) {
      out += ", \\fB" + Roff(no) + "\\fR";
    }
    if (!row.value_name.empty()) out += " \\fI" + Roff(row.value_name) + "\\fR";
    out += "\n" + Roff(row.help) + ".\n";
  }
  out += Settings();
  out += KeyBindings();
  out += ".SH KEYS\n";
  for (const gulborin::KeySpec& key : gulborin::KeyTable()) {
    out += ".TP\n\\fB" + Roff(key.keys) + "\\fR\n" + Roff(key.what) + ".\n";
  }
  out +=
      ".SH FILES\n"
      ".TP\n\\fI$XDG_DATA_HOME/gulborin/A/\\fR (else \\fI~/.local/share/gulborin/A/\\fR)\n"
      "Drive A:, unless \\fB\\-\\-drive\\-a\\fR names another directory: \\fBINV.SCO\\fR "
      "holds the high score and \\fBINV.SPD\\fR the speed, 10 bytes of decimal text each.\n"
      ".TP\n\\fI$XDG_DATA_HOME/gulborin/screenshots/\\fR\n"
      "The window's screenshots (F12).\n"
      ".TP\n\\fI$XDG_CONFIG_HOME/gulborin/gulborin.conf\\fR (else "
      "\\fI~/.config/gulborin/gulborin.conf\\fR)\n"
      "The settings (see \\fBSETTINGS\\fR).\n"
      ".TP\n\\fI$XDG_STATE_HOME/gulborin/window.state\\fR (else "
      "\\fI~/.local/state/gulborin/window.state\\fR)\n"
      "The window's scale, fullscreen state, volume and mute as the window was last left, "
      "written as it closes (a scale larger than the desktop as the largest that fits); "
      "the command line and the settings win over it; a broken one is ignored.\n";
  out +=
      ".SH EXIT STATUS\n0 when the game ends; 1 when an output could not be written; 2 for "
      "a command line that cannot run, with one line saying why.\n";
  // GULBORIN_DOC_DIR must expand to a string literal, because it is joined to its neighbours at
  // compile time. It does not pass through Roff, so the path reaches the page as it is.
  out +=
      ".SH SEE ALSO\n"
      "\\fI" GULBORIN_DOC_DIR
      "/README.md\\fR: the game, its keys, its front ends and where "
      "its files live; the other documents beside it: \\fIdocs/settings.md\\fR (every setting "
      "and key binding), \\fIdocs/window.md\\fR, \\fIdocs/terminal.md\\fR, "
      "\\fIdocs/sound.md\\fR, \\fIdocs/recording.md\\fR, \\fIdocs/page.md\\fR (the "
      "browser), \\fIdocs/packaging.md\\fR, \\fIdocs/performance.md\\fR and "
      "\\fIdocs/faithful.md\\fR (the original's quirks kept and faults mended).\n"
      ".PP\n\\fI" GULBORIN_DOC_DIR
      "/docs/headless.md\\fR: the headless console's input "
      "scripts, traces, screen dumps, PNG snapshots and recordings.\n";
  out +=
      ".SH COPYRIGHT\n"
      "gulborin is free software under the GNU General Public License, version 2 or (at your "
      "option) any later version. There is NO WARRANTY, to the extent permitted by law.\n";
  return out;
}

// How a value is completed: from a list of words, as a file, as a directory, or not at all.
enum class ValueKind { None, Words, File, Directory, Free };

// Sorts a value by the spelling of its name in the option table; Bash and Zsh both act on the
// answer. FILE and DIR must match in full, so "FILE|none" counts as a list of words, and a new
// spelling such as "PATH" falls through to Free and gets no file completion.
ValueKind KindOf(const OptionSpec& row) {
  const std::string_view v = row.value_name;
  if (v.empty()) return ValueKind::None;
  if (v == "FILE") return ValueKind::File;
  if (v == "DIR") return ValueKind::Directory;
  if (v.find('|') != std::string_view::npos) return ValueKind::Words;
  return ValueKind::Free;
}

// Makes "a|b|c" into "a b c", the form that both bash's compgen -W and a zsh word list take. The
// shells split at the spaces, so a word in the table cannot contain one.
std::string Words(std::string_view value_name) {
  std::string out(value_name);
  for (char& c : out)
    if (c == '|') c = ' ';
  return out;
}

// One pass over the table fills two strings: every spelling of every option for the general list,
// and a case arm for each option that takes a value. The script looks at the previous word first
// and, where no arm matches, offers the general list.
std::string Bash() {
  std::string all;
  std::string cases;
  for (const OptionSpec& row : gulborin::OptionTable()) {
    all += (all.empty() ? "" : " ") + std::string(row.name);
    if (!row.alias.empty()) all += " " + std::string(row.alias);
    // The names must be added before the switch, since its continue would otherwise drop the flags
    // from the list.
    if (const std::string no = gulborin::NegatedName(row); !no.empty()) all += " " + no;
    std::string action;
    switch (KindOf(row)) {
      case ValueKind::None:
        // This continues the loop over the rows, not just the switch: a flag takes no value, so it
        // gets no arm, and the word after it is completed as another option.
        continue;
      case ValueKind::Words:
        action = "COMPREPLY=($(compgen -W '" + Words(row.value_name) + "' -- \"$cur\"))";
        break;
      case ValueKind::File:
        action = "COMPREPLY=($(compgen -f -- \"$cur\"))";
        break;
      case ValueKind::Directory:
        action = "COMPREPLY=($(compgen -d -- \"$cur\"))";
        break;
      case ValueKind::Free:
        // An empty reply still needs its arm. Without it the script would go on to the general
        // list and offer option names where a free value is expected.
        action = "COMPREPLY=()";
        break;
    }
    // The return keeps the assignment at the end of the script from replacing the reply that the
    // arm has just set.
    cases += "    " + std::string(row.name) + ") " + action + "; return ;;\n";
  }
  // The option "-o filenames" tells bash that replies may be file names, so that it adds a slash
  // after a directory and quotes special characters.
  return "# bash completion for gulborin (made from its option table)\n"
         "_gulborin() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  case $prev in\n" +
         cases +
         "  esac\n"
         "  COMPREPLY=($(compgen -W '" +
         all +
         "' -- \"$cur\"))\n"
         "}\n"
         "complete -o filenames -F _gulborin gulborin\n";
}

// A zsh _arguments description: brackets, colons and quotes escaped.
std::string ZshText(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Brackets enclose the description and colons separate the fields of a specification, so each
    // gets a backslash in front, as does a backslash itself. The character is then added at the
    // end of the loop.
    if (c == '[' || c == ']' || c == ':' || c == '\\') out += '\\';
    if (c == '\'') {
      // The specifications stand in single quotes, where no escape works, so this closes the
      // quote, adds an escaped one and opens it again: game's becomes game'\''s. The continue
      // keeps the character from being added a second time.
      out += "'\\''";
      continue;
    }
    out += c;
  }
  return out;
}

// Builds a single _arguments command with one specification to a line, each ending in a backslash
// that carries the command on to the next. The last line has none and so ends it.
std::string Zsh() {
  std::string out =
      "#compdef gulborin\n# zsh completion for gulborin (made from its option table)\n"
      "_arguments \\\n";
  for (const OptionSpec& row : gulborin::OptionTable()) {
    const std::string help = "[" + ZshText(row.help) + "]";
    std::string action;
    switch (KindOf(row)) {
      case ValueKind::None:
        break;
      case ValueKind::Words:
        // A specification's value part is a message and an action between colons: "a|b" gives
        // ":a|b:(a b)", so zsh shows the message and offers the two words.
        action = ":" + ZshText(row.value_name) + ":(" + Words(row.value_name) + ")";
        break;
      case ValueKind::File:
        action = ":file:_files";
        break;
      case ValueKind::Directory:
        action = ":directory:_files -/";
        break;
      case ValueKind::Free:
        // A lone space as the action makes zsh show what is expected without offering any matches.
        action = ":" + ZshText(row.value_name) + ": ";
        break;
    }
    if (const std::string no = gulborin::NegatedName(row); !no.empty()) {
      // The name in parentheses is an exclusion: once the negated form is on the command line, zsh
      // no longer offers the plain one.
      out += "  '(" + std::string(row.name) + ")" + no + "[" +
             ZshText("turn off " + std::string(row.name) + " of the settings file") + "]' \\\n";
    }
    // The word "repeatable" in the help text is what decides this, so rewording the help changes
    // the completion. The star it leads to below lets zsh offer the option again after it has been
    // used.
    const bool repeatable = std::string_view(row.help).find("repeatable") != std::string_view::npos;
    if (!row.alias.empty()) {
      // The braces stand outside the quotes so that zsh expands them into two specifications, one
      // for each spelling, with the same help and action. The list in parentheses names both, so
      // using either one withdraws the other.
      out += "  '(" + std::string(row.name) + " " + std::string(row.alias) + ")'{" +
             std::string(row.name) + "," + std::string(row.alias) + "}'" + help + action + "' \\\n";
      continue;
    }
    out += "  '" + std::string(repeatable ? "*" : "") + std::string(row.name) + help + action +
           "' \\\n";
  }
  out += "  && return 0\n";
  return out;
}

bool Write(const char* path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // A failed open leaves the stream in its failed state and makes the output above do nothing, so
  // this one check covers that case as well.
  if (!out) std::cerr << "make_manual: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: make_manual VERSION gulborin.6 gulborin.bash _gulborin\n";
    return 2;
  }
  // The && stops at the first file that cannot be written: the later texts are then not even
  // built, while files already written stay in place. Write has reported the path by then, so only
  // the exit status is left to set.
  const bool ok =
      Write(argv[2], Manual(argv[1])) && Write(argv[3], Bash()) && Write(argv[4], Zsh());
  return ok ? 0 : 1;
}
