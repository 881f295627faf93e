// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/window/window_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

#include "console/drive/drive_a_policy.h"
#include "console/drive/replace_file.h"
#include "console/support/text.h"
#include "console/support/xdg_dirs.h"

namespace gulborin {

namespace {

// The file holds two short lines; anything longer is not ours.
constexpr size_t kMaxStateBytes = 4096;
// RememberLeftWindow clamps to the same 16. If its limit were higher, WriteWindowState would
// refuse the larger scales and the window would not be remembered.
constexpr int kMaxScale = 16;
constexpr int kMaxVolume = 100;

// The whole value must be a decimal number within the inclusive bounds. Empty text, "2x", "+2" and
// numbers too big for an int all give nothing.
std::optional<int> Number(std::string_view value, int low, int high) {
  int n = 0;
  const auto [at, error] = std::from_chars(value.data(), value.data() + value.size(), n);
  if (error != std::errc{} || at != value.data() + value.size() || n < low || n > high) {
    return std::nullopt;
  }
  return n;
}

std::optional<bool> Flag(std::string_view value) {
  if (value == "true" || value == "false") return value == "true";
  return std::nullopt;
}

// All or nothing: a line without =, an unknown name or a bad value voids the whole file, so a name
// added to WriteWindowState must be added here too. Blank lines and # lines are skipped, and of a
// repeated name the last one counts.
std::optional<WindowState> ParseState(std::string_view text) {
  WindowState state;
  std::optional<int> scale;
  std::optional<bool> fullscreen;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    // A last line without a newline needs its own case: npos + 1 wraps to 0, which would hand back
    // the same text for ever.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view name = Trim(line.substr(0, eq));
    const std::string_view value = Trim(line.substr(eq + 1));
    // The sound came later: a file without it is still a whole state.
    std::optional<int>* number = name == "scale"    ? &scale
                                 : name == "volume" ? &state.volume
                                                    : nullptr;
    std::optional<bool>* flag = name == "fullscreen" ? &fullscreen
                                : name == "muted"    ? &state.muted
                                                     : nullptr;
    if (number) {
      *number = Number(value, name == "scale" ? 1 : 0, name == "scale" ? kMaxScale : kMaxVolume);
      if (!*number) return std::nullopt;
    } else if (flag) {
      *flag = Flag(value);
      if (!*flag) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  // Scale and fullscreen are required, so an empty file is no state at all.
  if (!scale || !fullscreen) return std::nullopt;
  state.scale = *scale;
  state.fullscreen = *fullscreen;
  return state;
}

}  // namespace

std::filesystem::path WindowStatePath() {
  const std::filesystem::path state = StateHome();
  return state.empty() ? state : state / "gulborin" / "window.state";
}

std::optional<WindowState> ReadWindowState(const std::filesystem::path& path) {
  // A symbolic link in the last place is refused, and O_NONBLOCK keeps the open from hanging on a
  // named pipe.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text;
  // The check is made on the open descriptor, so it concerns the very file that is read below.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // One byte over the limit, so that a file that is too long shows itself: 4096 bytes pass, 4097
  // do not.
  char buffer[kMaxStateBytes + 1];
  while (ok) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A signal can interrupt the read before any data arrives; it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (text.size() > kMaxStateBytes) ok = false;
  }
  ::close(fd);
  return ok ? ParseState(text) : std::nullopt;
}

bool WriteWindowState(const std::filesystem::path& path, const WindowState& state,
                      std::string& why) {
  // The ranges are those ParseState accepts, so a state that is written can be read back. They are
  // checked before any directory is made or file replaced.
  if (state.scale < 1 || state.scale > kMaxScale) {
    why = path.string() + ": scale " + std::to_string(state.scale) + " is not 1.." +
          std::to_string(kMaxScale);
    return false;
  }
  if (state.volume && (*state.volume < 0 || *state.volume > kMaxVolume)) {
    why = path.string() + ": volume " + std::to_string(*state.volume) + " is not 0.." +
          std::to_string(kMaxVolume);
    return false;
  }
  if (!MakePrivateDirectories(path.parent_path(), why)) return false;
  std::string text =
      "# the gulborin window as it was last left\nscale = " + std::to_string(state.scale) +
      "\nfullscreen = " + (state.fullscreen ? "true" : "false") + "\n";
  // An unknown volume or mute writes no line, and so is still unknown when the file is read back.
  if (state.volume) text += "volume = " + std::to_string(*state.volume) + "\n";
  if (state.muted) text += std::string("muted = ") + (*state.muted ? "true" : "false") + "\n";
  // No fsync: the window must not wait for the disk, and a change lost to a power cut only
  // costs the window its last size. The rename still keeps the file whole.
  if (ReplaceFile(path, text)) return true;
  why = path.string() + ": " + std::strerror(errno);
  return false;
}

bool RememberWindowState(const WindowState& state, std::string& why) {
  const std::filesystem::path path = WindowStatePath();
  // Joining names to an empty base would give a relative path, so WindowStatePath returns it empty
  // and the attempt ends here.
  if (path.empty()) {
    why = "no home directory to remember the window in";
    return false;
  }
  return WriteWindowState(path, state, why);
}

// Each setting is settled separately: what was asked wins, then what was remembered, then the
// default. A scale asked for on its own still leaves the remembered fullscreen and sound in force.
WindowStart StartingWindow(const WindowAsked& asked, const std::optional<WindowState>& remembered) {
  WindowStart start;
  if (asked.scale != 0) {
    start.scale = asked.scale;
    start.scale_from = asked.scale_from_settings ? ScaleFrom::SettingsFile : ScaleFrom::CommandLine;
  } else if (remembered) {
    start.scale = remembered->scale;
    start.scale_from = ScaleFrom::Remembered;
  }
  // An explicit false is an answer too, and overrides a remembered true.
  start.fullscreen = asked.fullscreen.value_or(remembered && remembered->fullscreen);
  const WindowState left = remembered.value_or(WindowState{});
  // The volume may stay empty when neither source has one, while mute ends up false.
  start.volume = asked.volume ? asked.volume : left.volume;
  start.mute = asked.mute.value_or(left.muted.value_or(false));
  return start;
}

}  // namespace gulborin
