// SPDX-License-Identifier: GPL-2.0-or-later
// What the window remembers between runs: its last scale, whether it was fullscreen, and
// the sound's volume and mute as they were left, in <state home>/gulborin/window.state.
// The window starts with what the command line asks, else what the settings file asks,
// else what it remembers, else its own defaults.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace gulborin {

struct WindowState {
  int scale = 0;  // 1..16
  bool fullscreen = false;
  // The sound as it was left; none in a file written before the window kept it.
  std::optional<int> volume;  // 0..100
  std::optional<bool> muted;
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

// Where the window's starting scale came from, for the note when it does not fit.
enum class ScaleFrom : uint8_t { Window, CommandLine, SettingsFile, Remembered };

// What the command line or the settings file asked for: scale 0 and none where neither did.
struct WindowAsked {
  int scale = 0;
  bool scale_from_settings = false;  // the settings file named the scale, the command line not
  std::optional<bool> fullscreen;
  std::optional<int> volume;
  std::optional<bool> mute;
};

struct WindowStart {
  int scale = 0;  // 0: the window chooses its own
  ScaleFrom scale_from = ScaleFrom::Window;
  bool fullscreen = false;
  std::optional<int> volume;  // none: the sound's own default
  bool mute = false;
  bool operator==(const WindowStart&) const = default;
};

// What the window starts with: each of them as asked, else as remembered, else the default.
WindowStart StartingWindow(const WindowAsked& asked, const std::optional<WindowState>& remembered);

}  // namespace gulborin
