#include "console/web/web_console.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include "console/web/web_audio.h"
#include "console/web/web_page.h"

namespace gulborin {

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
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view event = rest.substr(0, end);
    // The tab is closing: the game ends through its Shutdown, as after SIGTERM.
    if (event == "e") {
      input.End();
    } else {
      keys_.Apply(event, input.keys);
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  std::free(events);
}

WallTime WebConsole::NextOwnWake() const { return WebAudio::Get().NextTopUp(); }

void WebConsole::Present(const Console& console, int64_t at_us, bool changed) {
  if (!changed) return;  // the canvas keeps what it shows
  RenderPicture(console, at_us, picture_);
  rgba_.resize(picture_.size() * 4);
  for (size_t i = 0; i < picture_.size(); ++i) {
    const Rgb& c = kPalette[picture_[i]];
    rgba_[4 * i] = c.r;
    rgba_[4 * i + 1] = c.g;
    rgba_[4 * i + 2] = c.b;
    rgba_[4 * i + 3] = 255;
  }
  gulborin_present(rgba_.data(), kPlaneWidth, kPlaneHeight);
}

}  // namespace gulborin
