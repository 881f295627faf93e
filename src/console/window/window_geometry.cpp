// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/window/window_geometry.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <system_error>

#include "console/support/xdg_dirs.h"

namespace gulborin {
namespace {

// Room for window decorations and panels around a window sized to the desktop.
constexpr int kMarginW = 32;
constexpr int kMarginH = 64;

}  // namespace

Size FrameShape(bool aspect_4_3) { return aspect_4_3 ? Size{640, 480} : Size{640, 400}; }

// The smaller of the two whole-number quotients decides. For a 1920x1080 desktop with square
// pixels, 1888 / 640 and 1016 / 400 both round down to 2, so the window is 1280x800.
int DefaultScale(Size usable_desktop, bool aspect_4_3) {
  const Size shape = FrameShape(aspect_4_3);
  const int by_w = (usable_desktop.w - kMarginW) / shape.w;
  const int by_h = (usable_desktop.h - kMarginH) / shape.h;
  // An unknown desktop of 0x0 gives 0 both ways, and the lower bound turns that into 1.
  return std::max(1, std::min(by_w, by_h));
}

int FittingScale(int asked, Size usable_desktop, bool aspect_4_3, bool& clamped) {
  const int fits = DefaultScale(usable_desktop, aspect_4_3);
  // Only the upper side is limited: an `asked` of 0 or less passes through unchanged, so callers
  // settle that first.
  clamped = asked > fits;
  return clamped ? fits : asked;
}

Rect Letterbox(Size output, bool aspect_4_3) {
  const Size shape = FrameShape(aspect_4_3);
  if (output.w <= 0 || output.h <= 0) return {};
  const int scale = std::min(output.w / shape.w, output.h / shape.h);
  // An output of 600x400 has scale 0 here, which would give an empty picture, so the
  // whole-multiple rule is dropped for it.
  if (scale < 1) return FillBox(output, aspect_4_3);
  Rect r{0, 0, shape.w * scale, shape.h * scale};
  r.x = (output.w - r.w) / 2;
  r.y = (output.h - r.h) / 2;
  return r;
}

Rect FillBox(Size output, bool aspect_4_3) {
  const Size shape = FrameShape(aspect_4_3);
  if (output.w <= 0 || output.h <= 0) return {};
  Rect r;
  // Compares the two width-to-height ratios by cross-multiplying, which avoids rounding; 64 bits
  // keep the products from overflowing. For 1920x1080 and 640x400, 768000 > 691200, so the height
  // limits: the box is 1728x1080 at x = 96.
  if (int64_t{output.w} * shape.h <= int64_t{output.h} * shape.w) {
    r.w = output.w;  // the width limits it
    // A very thin output would round to 0, as 1 * 400 / 640 does; the box keeps at least one
    // pixel.
    r.h = std::max(1, static_cast<int>(int64_t{output.w} * shape.h / shape.w));
  } else {
    r.h = output.h;
    r.w = std::max(1, static_cast<int>(int64_t{output.h} * shape.w / shape.h));
  }
  r.x = (output.w - r.w) / 2;
  r.y = (output.h - r.h) / 2;
  return r;
}

std::filesystem::path ScreenshotDirectory(const char* xdg_data_home, const char* home,
                                          const char* passwd_home) {
  const std::filesystem::path data = DataHomeFrom(xdg_data_home, home, passwd_home);
  return data.empty() ? data : data / "gulborin" / "screenshots";
}

std::filesystem::path ScreenshotDirectory(const char* xdg_data_home, const char* home) {
  // The entry belongs to the C library and can be null, so its directory is used at once and a
  // missing entry becomes a null home.
  const passwd* pw = ::getpwuid(::getuid());
  return ScreenshotDirectory(xdg_data_home, home, pw ? pw->pw_dir : nullptr);
}

std::filesystem::path ScreenshotPath(const std::filesystem::path& directory,
                                     std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  const std::string stem = std::string("gulborin-") + stamp;
  std::filesystem::path path = directory / (stem + ".png");
  std::error_code error;
  // The status is taken without following links, which is how a dangling one counts. A failed
  // lookup sets `error` instead of throwing and ends the search with the current name.
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(path, error)) && n < 1000;
       ++n) {
    path = directory / (stem + "-" + std::to_string(n) + ".png");
  }
  return path;
}

}  // namespace gulborin
