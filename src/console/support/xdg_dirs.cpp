// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/support/xdg_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace gulborin {

namespace {

// Chooses a base directory from the first absolute path among an XDG variable, HOME and the passwd
// home. The public functions supply the variable and subdirectory, BaseDirectory collects the
// sources, and BaseDirectoryFrom decides without reading the environment. Null and empty strings
// fail this test just as relative paths do.
bool Absolute(const char* path) { return path && path[0] == '/'; }

std::filesystem::path BaseDirectory(const char* variable, const std::filesystem::path& under_home) {
  // The entry may be null, and it lies in static storage that a later lookup can overwrite, so it
  // is used at once.
  const passwd* pw = ::getpwuid(::getuid());
  return BaseDirectoryFrom(std::getenv(variable), std::getenv("HOME"), pw ? pw->pw_dir : nullptr,
                           under_home);
}

}  // namespace

std::filesystem::path BaseDirectoryFrom(const char* xdg_value, const char* home,
                                        const char* passwd_home,
                                        const std::filesystem::path& under_home) {
  // The XDG value is the directory itself, so under_home is not appended.
  if (Absolute(xdg_value)) return xdg_value;
  if (Absolute(home)) return std::filesystem::path(home) / under_home;
  if (Absolute(passwd_home)) return std::filesystem::path(passwd_home) / under_home;
  return {};
}

std::filesystem::path DataHomeFrom(const char* xdg_data_home, const char* home,
                                   const char* passwd_home) {
  return BaseDirectoryFrom(xdg_data_home, home, passwd_home, ".local/share");
}

std::filesystem::path DataHome() { return BaseDirectory("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path ConfigHome() { return BaseDirectory("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path StateHome() { return BaseDirectory("XDG_STATE_HOME", ".local/state"); }

}  // namespace gulborin
