// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/web/web_front_end.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <utility>

#include <emscripten/emscripten.h>

#include "console/web/web_audio.h"
#include "console/web/web_page.h"

namespace gulborin {

namespace {

// The palette as the canvas's dots: R, G, B and opaque, in memory order.
const std::array<uint32_t, 8> kRgba = PaletteWords(0, 8, 16, 0xFF000000u);

// Reading the saved files back costs the page more than the rest of a wake, and the game
// sleeps some fifty times a second; a save is written back within this all the same (the
// game's end writes back at once).
constexpr auto kDriveLookEvery = std::chrono::milliseconds(200);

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

bool WebFrontEnd::Sleep(WallTime wake) {
  if (drive_ && std::chrono::steady_clock::now() - drive_looked_ >= kDriveLookEvery) {
    drive_looked_ = std::chrono::steady_clock::now();
    drive_->SyncIfChanged();
  }
  WebAudio::Get().TopUp();
  double ms = -1;
  if (wake != WallTime::max()) {
    const auto left = wake - std::chrono::steady_clock::now();
    ms = std::max(0.0, std::chrono::duration<double, std::milli>(left).count());
  }
  return gulborin_sleep(ms) != 0;
}

void WebFrontEnd::TakeInput(LiveInput& input) {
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

void WebFrontEnd::Carry(PortAction action, const Console&, int64_t) {
  if (action == PortAction::Fill) gulborin_toggle_fill();
}

WallTime WebFrontEnd::NextOwnWake() const { return WebAudio::Get().NextTopUp(); }

void WebFrontEnd::Present(const Frame& frame) {
  // The canvas has the picture's own dots; the note sits over them.
  constexpr Rect kCanvas{0, 0, kPlaneWidth, kPlaneHeight};
  const Rect note = frame.note.text.empty()
                        ? Rect{}
                        : NotePlace(frame.note, kCanvas, {kPlaneWidth, kPlaneHeight});
  // The picture comes back where the last note was, and the note goes over what changed
  // beneath it.
  const PictureRows rows = RowsToShow(frame, note, shown_note_);
  // Only the rows that changed are converted and sent, each run of adjacent ones in one put:
  // in play a change is a few rows here and there of the 400 (the cannon's, a shot's, a row
  // of invaders), and each dot sent costs again in the canvas. The canvas keeps the rest.
  const size_t row = kPlaneWidth;
  if (rgba_.size() != frame.picture.size()) rgba_.assign(frame.picture.size(), 0);
  for (int top = 0; top < kPlaneHeight;) {
    if (!rows[static_cast<size_t>(top)]) {
      ++top;
      continue;
    }
    int bottom = top + 1;
    while (bottom < kPlaneHeight && rows[static_cast<size_t>(bottom)]) ++bottom;
    for (size_t i = top * row; i < bottom * row; ++i) rgba_[i] = kRgba[frame.picture[i] & 7];
    // The note goes over the rows it shares with this run.
    if (note.w > 0 && note.y < bottom && note.y + note.h > top) {
      auto* at = reinterpret_cast<uint8_t*>(&rgba_[static_cast<size_t>(note.y) * row + note.x]);
      DrawNoteDots(frame.note, note, note, at, kPlaneWidth * 4, kRgba);
    }
    gulborin_present(reinterpret_cast<const uint8_t*>(rgba_.data()), kPlaneWidth, top,
                     bottom - top);
    top = bottom;
  }
}

}  // namespace gulborin

EMSCRIPTEN_KEEPALIVE int gulborin_keeps_higher_score(const uint8_t* stored, int stored_size,
                                                     const uint8_t* next, int next_size) {
  const auto text = [](const uint8_t* bytes, int size) {
    return std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
  };
  return gulborin::KeepsHigherScore(text(stored, stored_size), text(next, next_size)) ? 1 : 0;
}
