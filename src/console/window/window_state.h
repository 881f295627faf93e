// SPDX-License-Identifier: GPL-2.0-or-later
// What the window remembers between runs: its last scale and whether it was fullscreen, in
// <state home>/gulborin/window.state. The window starts with what the command line asks,
// else what the settings file asks, else what it remembers, else its own defaults.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace gulborin {

struct WindowState {
  int scale = 0;  // 1..16
  bool fullscreen = false;
  bool operator==(const WindowState&) const = default;
};

// <state home>/gulborin/window.state; empty when no home is known.
std::filesystem::path WindowStatePath();

// The state as written; none for a missing, unreadable or broken file, or a link in its
// place (quietly: a lost state only costs the default window).
std::optional<WindowState> ReadWindowState(const std::filesystem::path& path);

// Writes the file whole through a new file beside it and a rename, so a reader sees the old
// state or the new one and a link in its place is replaced, never followed. The directories
// are made (private) as needed. False with "PATH: reason" in why.
bool WriteWindowState(const std::filesystem::path& path, const WindowState& state,
                      std::string& why);

// For the window host, when the player changes the scale or fullscreen: writes the state
// to WindowStatePath(). False with the reason; the game goes on either way.
bool RememberWindowState(const WindowState& state, std::string& why);

// What the window starts with. `asked_scale` is 0 when neither the command line nor the
// settings file names one, `asked_fullscreen` none likewise; the result's scale is 0 when
// the window is to choose its own.
WindowState StartingWindowState(int asked_scale, std::optional<bool> asked_fullscreen,
                                const std::optional<WindowState>& remembered);

}  // namespace gulborin
