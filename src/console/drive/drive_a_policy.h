// SPDX-License-Identifier: GPL-2.0-or-later
// Which host directory is drive A: when the user names none, and the private drive a
// replay plays on. The drive itself (src/console/machine/drive_a.cpp) only maps files.
#pragma once

#include <filesystem>
#include <string>

namespace gulborin {

// The game reads at most this many bytes of a saved file: its one field.
inline constexpr size_t kSavedFieldBytes = 10;

// <data home>/gulborin/A (xdg_dirs.h); empty when no home is known.
std::filesystem::path DefaultDriveA();

// mkdir -p whose new directories are private (0700); false with "PATH: reason" in why,
// also when the path is there but is no directory.
bool MakePrivateDirectories(const std::filesystem::path& dir, std::string& why);

// A replay plays on a drive A: of its own, a temporary directory holding copies of the
// saved files, so that a replayed game never changes the player's own high score or speed.
class TemporaryDrive {
 public:
  TemporaryDrive() = default;
  TemporaryDrive(const TemporaryDrive&) = delete;
  TemporaryDrive& operator=(const TemporaryDrive&) = delete;
  ~TemporaryDrive();

  // Copies what the game can read of INV.SCO and INV.SPD of `from` (those that are regular
  // files); false with the reason.
  bool Make(const std::filesystem::path& from, std::string& why);
  const std::filesystem::path& Path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace gulborin
