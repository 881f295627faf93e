// Which host directory is drive A: when the user names none, and the private drive a
// replay plays on. The drive itself (src/console/machine/drive_a.cpp) only maps files.
#pragma once

#include <filesystem>
#include <string>

namespace gulborin {

// The game reads at most this many bytes of a saved file: its one field.
inline constexpr size_t kSavedFieldBytes = 10;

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

// <data home>/gulborin/A; empty when no home is known.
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
