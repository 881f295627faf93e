// SPDX-License-Identifier: GPL-2.0-or-later
// The browser console: sleeps by yielding to the page, takes in the page's key and touch
// events, shows the picture on the page's canvas. The real-time core does the rest.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "console/real_time/front_end.h"
#include "console/web/web_keys.h"

namespace gulborin {

// Drive A: in the browser's storage: written back whenever a saved file changed.
class WebDrive {
 public:
  // path: the mounted directory; the files that are there now count as written back.
  explicit WebDrive(std::string path);
  // Writes the drive back when a saved file differs from what was written back last.
  void SyncIfChanged();

 private:
  std::string Contents() const;
  std::string path_;
  std::string synced_;
};

class WebFrontEnd final : public FrontEnd {
 public:
  // drive: null when the browser gave no storage.
  explicit WebFrontEnd(WebDrive* drive) : drive_(drive) {}

  bool Sleep(WallTime wake) override;
  void TakeInput(LiveInput& input) override;
  KeyMap Keys() const override { return KeyMap(KeyConsole::Page); }
  void Carry(PortAction action, const Console& console, int64_t at_us) override;
  WallTime NextOwnWake() const override;
  void Present(const Frame& frame) override;
  std::chrono::microseconds FrameInterval() const override {
    return std::chrono::microseconds(16'667);
  }

 private:
  WebDrive* drive_;
  WallTime drive_looked_{};     // when the saved files were last compared
  std::vector<uint32_t> rgba_;  // the canvas's dots
  Rect shown_note_;             // where the canvas has the note
};

}  // namespace gulborin
