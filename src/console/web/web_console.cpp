#include "console/web/web_console.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include "console/web/web_audio.h"
#include "console/web/web_page.h"

namespace gulborin {

namespace {

// The palette as the canvas's dots: R, G, B and opaque, in memory order.
constexpr uint32_t Dot(const Rgb& c) {
  return c.r | (static_cast<uint32_t>(c.g) << 8) | (static_cast<uint32_t>(c.b) << 16) | 0xFF000000u;
}
const std::array<uint32_t, 8> kRgba = [] {
  std::array<uint32_t, 8> dots{};
  for (size_t i = 0; i < dots.size(); ++i) dots[i] = Dot(kPalette[i]);
  return dots;
}();

}  // namespace

WebDrive::WebDrive(std::string path) : path_(std::move(path)), synced_(Contents()) {}

// The saved files are a few bytes each: comparing them whole is cheaper than a write-back.
std::string WebDrive::Contents() const {
  std::string all;
  for (const char* name : {"/INV.SCO", "/INV.SPD"}) {
    std::ifstream in(path_ + name, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    all += text.str();
    all += '\0';
  }
  return all;
}

void WebDrive::SyncIfChanged() {
  std::string now = Contents();
  if (now == synced_) return;
  synced_ = std::move(now);
  gulborin_drive_sync();
}

bool WebConsole::Sleep(WallTime wake) {
  if (drive_) drive_->SyncIfChanged();
  WebAudio::Get().TopUp();
  double ms = -1;
  if (wake != WallTime::max()) {
    const auto left = wake - std::chrono::steady_clock::now();
    ms = std::max(0.0, std::chrono::duration<double, std::milli>(left).count());
  }
  return gulborin_sleep(ms) != 0;
}

void WebConsole::TakeInput(LiveInput& input) {
  char* events = gulborin_take_input();
  if (!events) return;
  std::string_view rest = events;
  std::vector<DeviceEvent> taken;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    ReadPageEvent(rest.substr(0, end), taken);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  std::free(events);
  input.Hand(taken);
}

WallTime WebConsole::NextOwnWake() const { return WebAudio::Get().NextTopUp(); }

void WebConsole::Present(const Console& console, int64_t at_us, bool changed) {
  if (!changed) return;  // the canvas keeps what it shows
  RenderPicture(console, at_us, picture_);
  const size_t row = kPlaneWidth;
  // Only the rows that differ from what the canvas shows are converted and sent: in play a
  // change is a few rows of the 400, and each dot sent costs again in the canvas.
  int top = 0;
  int bottom = kPlaneHeight;
  if (shown_.size() == picture_.size()) {
    const auto same = [&](int y) {
      return std::memcmp(&picture_[y * row], &shown_[y * row], row) == 0;
    };
    while (top < bottom && same(top)) ++top;
    while (bottom > top && same(bottom - 1)) --bottom;
    if (top == bottom) return;
  }
  if (rgba_.size() != picture_.size()) rgba_.assign(picture_.size(), 0);
  for (size_t i = top * row; i < bottom * row; ++i) rgba_[i] = kRgba[picture_[i]];
  shown_.swap(picture_);  // the next render writes every dot anew
  gulborin_present(reinterpret_cast<const uint8_t*>(rgba_.data()), kPlaneWidth, top, bottom - top);
}

}  // namespace gulborin
