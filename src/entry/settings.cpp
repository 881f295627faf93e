// SPDX-License-Identifier: GPL-2.0-or-later
#include "entry/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "console/input/input_script.h"
#include "console/support/text.h"
#include "console/support/xdg_dirs.h"

namespace gulborin {

namespace {

// Long enough for any path a message names, short enough for one line.
constexpr size_t kShownCharacters = 200;

// "true" or "false" for a flag's value as the file spells it; empty when it is neither.
std::string_view FlagValue(std::string_view value) {
  // The match is exact and case-sensitive: "Yes" or "1" comes back empty and is reported as a bad
  // value.
  if (value == "true" || value == "yes") return "true";
  if (value == "false" || value == "no") return "false";
  return {};
}

// Takes one "name = value" line; the reason it cannot, or empty.
std::string ApplyLine(std::string_view line, Options& options) {
  // The first '=' splits the line, so a value may itself contain one: "a = b=c" gives the value
  // "b=c".
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return "expected 'name = value'";
  const std::string name(Trim(line.substr(0, eq)));
  const std::string_view value = Trim(line.substr(eq + 1));
  if (name.empty()) return "expected 'name = value'";
  const OptionSpec* row = name.starts_with("-") ? nullptr : FindOption("--" + name);
  if (!row) return "unknown setting '" + name + "' (the manual lists them)";
  if (!row->setting) return "'" + name + "' is for the command line only";
  std::string_view given = value;
  if (row->flag()) {
    given = FlagValue(value);
    if (given.empty()) {
      return "bad value '" + std::string(value) + "' for " + name + " (true, false, yes or no)";
    }
  }
  try {
    // A throw becomes a returned reason, so a bad value costs one warning and the lines after it
    // still apply.
    row->apply(options, name, given);
  } catch (const UsageError& error) {
    return error.message;
  }
  return {};
}

// The whole file, or the reason it cannot be read (empty `why` and no text for a missing
// file). Only a regular file is read: a FIFO in its place must not hang the start.
bool ReadSettingsText(const std::filesystem::path& path, std::string& text, std::string& why) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would block here, before fstat could
  // reject it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    // ENOENT leaves `why` empty, which is how ApplySettingsFile tells a missing file from an
    // unreadable one.
    if (errno != ENOENT) why = std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = "not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > kMaxSettingsBytes) {
    why = "larger than " + std::to_string(kMaxSettingsBytes / 1024) + " KiB; not read";
  }
  char buffer[4096];
  // A reason set by the checks above skips the loop, so every path after a successful open reaches
  // the one close.
  while (why.empty()) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) why = std::strerror(errno);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // A file that grows while it is read is as large as it has become.
    if (text.size() > kMaxSettingsBytes) {
      why = "larger than " + std::to_string(kMaxSettingsBytes / 1024) + " KiB; not read";
    }
  }
  ::close(fd);
  return why.empty();
}

}  // namespace

std::filesystem::path DefaultSettingsFile() {
  const std::filesystem::path config = ConfigHome();
  // An empty base must stay empty: appending to it would give a path relative to the working
  // directory.
  return config.empty() ? config : config / "gulborin" / "gulborin.conf";
}

std::vector<std::string> ApplySettings(std::string_view text, const std::string& file,
                                       Options& options) {
  // Some editors begin a UTF-8 file with a byte-order mark; it is no part of the first line.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  std::vector<std::string> warnings;
  const std::string shown_file = Shown(file, kShownCharacters);
  size_t bad_lines = 0;
  auto warn = [&](size_t number, const std::string& why) {
    ++bad_lines;
    const std::string at = shown_file + ":" + std::to_string(number) + ": ";
    if (bad_lines <= kMaxSettingsWarnings) {
      warnings.push_back(at + Shown(why, kShownCharacters));
    } else if (bad_lines == kMaxSettingsWarnings + 1) {
      warnings.push_back(at + "more lines that cannot be taken; skipped untold");
    }
  };
  enum class Section : uint8_t { Options, Keys, Unknown };
  Section section = Section::Options;
  size_t number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') {
        warn(number, "expected '[section]'");
      } else if (line == "[keys]") {
        section = Section::Keys;
      } else {
        section = Section::Unknown;
        warn(number, "unknown section " + std::string(line) + "; its lines are skipped");
      }
      continue;
    }
    if (section == Section::Unknown) continue;
    std::string why;
    if (section == Section::Options) {
      why = ApplyLine(line, options);
    } else if (const size_t eq = line.find('='); eq == std::string_view::npos) {
      why = "expected 'action = key[, key...]'";
    } else {
      why = options.keys.Bind(line.substr(0, eq), line.substr(eq + 1));
    }
    if (!why.empty()) warn(number, why);
  }
  return warnings;
}

std::vector<std::string> ApplySettingsFile(const std::filesystem::path& path, bool named,
                                           Options& options) {
  std::string text;
  std::string why;
  if (!ReadSettingsText(path, text, why)) {
    if (why.empty() && !named) return {};
    // Only a missing file that was named gets here with no reason, so the system's text for ENOENT
    // is supplied.
    if (why.empty()) why = std::strerror(ENOENT);
    return {Shown(path.string(), kShownCharacters) + ": " + why};
  }
  return ApplySettings(text, path.string(), options);
}

Options ParseCommandLineAndSettings(int argc, const char* const* argv, std::ostream& warnings) {
  const Options given = ParseOptions(argc, argv);
  if (given.settings && given.no_settings) {
    throw UsageError{"--settings and --no-settings say opposite things; give one"};
  }
  if (given.help || given.version || given.no_settings) return given;
  const std::filesystem::path file = given.settings.value_or(DefaultSettingsFile());
  if (file.empty()) return given;  // no home, so no settings
  Options from_file;
  for (const std::string& warning : ApplySettingsFile(file, given.settings.has_value(), from_file))
    warnings << "gulborin: " << warning << "\n";
  Options options = ParseOptions(argc, argv, std::move(from_file));
  options.drive_a_from_settings = options.drive_a && !given.drive_a;
  options.scale_from_settings = options.scale != 0 && given.scale == 0;
  return options;
}

}  // namespace gulborin
