// SPDX-License-Identifier: GPL-2.0-or-later
// Where the program keeps its files in a home, by the XDG base directory rules: the saved
// files and screenshots under the data home, the settings under the config home, what it
// remembers between runs (the window's place) under the state home.
#pragma once

#include <filesystem>

namespace gulborin {

// $XDG_DATA_HOME, else $HOME/.local/share, else the passwd entry's home/.local/share; a
// relative value of either variable is ignored, as the XDG base directory rules say. Empty
// when no home is known. The pure form takes the three sources.
std::filesystem::path DataHome();
std::filesystem::path DataHomeFrom(const char* xdg_data_home, const char* home,
                                   const char* passwd_home);
// The same rule for the settings ($XDG_CONFIG_HOME, else ~/.config) and for what the
// program remembers between runs ($XDG_STATE_HOME, else ~/.local/state).
std::filesystem::path ConfigHome();
std::filesystem::path StateHome();
// The rule itself: `under_home` is where the directory lies in a home (".config").
std::filesystem::path BaseDirectoryFrom(const char* xdg_value, const char* home,
                                        const char* passwd_home,
                                        const std::filesystem::path& under_home);

}  // namespace gulborin
