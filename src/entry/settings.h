// SPDX-License-Identifier: GPL-2.0-or-later
// The settings file: the options a player keeps from run to run, one "name = value" a
// line. Which options it takes is a mark in the option table's rows, so a new option
// becomes a setting where it is defined.
//
//   # comment              blank lines and lines starting with '#' are skipped
//   scale = 3              an option's name without "--"; spaces around '=' are optional
//   mute = yes             a flag: true, false, yes or no
//   [keys]                 the key bindings from here on: "fire = w, kp-0"
//   [other]                an unknown section is skipped whole with one warning, so
//                          later files still start older programs
#pragma once

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "entry/options.h"

namespace gulborin {

// A settings file is a few lines; past this it is taken for a mistake and not read.
inline constexpr size_t kMaxSettingsBytes = size_t{64} << 10;
// Past this many bad lines the rest go untold: a wrong file named by mistake says so once.
inline constexpr size_t kMaxSettingsWarnings = 10;

// <config home>/gulborin/gulborin.conf; empty when no home is known.
std::filesystem::path DefaultSettingsFile();

// Applies the lines of `text` to `options`. A line that cannot be taken changes nothing and
// gives a warning "FILE:LINE: why", `file` naming the file.
std::vector<std::string> ApplySettings(std::string_view text, const std::string& file,
                                       Options& options);

// Reads the file and applies it. A file that cannot be read, or is too large, gives the one
// warning "FILE: why"; a missing file gives none unless it was `named` on the command line.
std::vector<std::string> ApplySettingsFile(const std::filesystem::path& path, bool named,
                                           Options& options);

// The options for a run: the settings file (the default one, the one --settings names, or
// none with --no-settings) with the command line over it. Its warnings go to `warnings`,
// one line each, "gulborin: ..."; the command line's faults throw UsageError before any file
// is read.
Options ParseCommandLineAndSettings(int argc, const char* const* argv, std::ostream& warnings);

}  // namespace gulborin
