// SPDX-License-Identifier: GPL-2.0-or-later
// The window console behind OpenWindowHost: the game in an SDL2 window, on the real-time
// core. Its parts live apart: display and driver choice (window_display), drawing
// (window_drawing), sleeping (window_sleep), the end signals (end_watcher), and the
// events of its keys, controllers and window (window_events.cpp).
#pragma once

#include <SDL.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/real_time/front_end.h"
#include "console/window/end_watcher.h"
#include "console/window/window_drawing.h"
#include "console/window/window_host.h"
#include "console/window/window_input.h"
#include "console/window/x_wait.h"

namespace gulborin {

class WindowFrontEnd final : public FrontEnd {
 public:
  ~WindowFrontEnd() override;
  bool Open(const WindowOptions& options, std::string& why);

  bool Sleep(WallTime wake) override;
  void TakeInput(LiveInput& input) override;
  KeyMap Keys() const override { return KeyMap(options_.live.keys, KeyConsole::Window); }
  void Carry(PortAction action, const Console& console, int64_t at_us) override;
  std::string TakeNote() override { return std::exchange(note_, {}); }
  void Present(const Frame& frame) override;
  bool NeedsPresent() const override { return needs_show_ || drawing_.NeedsShow(); }
  std::chrono::microseconds FrameInterval() const override { return refresh_; }
  void SoundChanged(int volume, bool muted) override {
    volume_ = volume;
    muted_ = muted;
  }

 private:
  // Keeps the scale, fullscreen state and sound the player leaves, for the next start; quietly
  // nothing where it cannot be written.
  void RememberLeftWindow() const;
  // Ends the game when the display or the window went away; whether it did.
  bool EndIfLost(LiveInput& input);
  void Screenshot(const Console& console, int64_t at_us);
  void UpdateRefresh();
  void OpenController(int device_index);

  WindowOptions options_;
  // The player's fill, from the options or F9; none: filling in fullscreen only.
  std::optional<bool> fill_;
  int opened_scale_ = 1;  // the scale the window opened with
  int volume_ = 50;       // the sound as the player left it
  bool muted_ = false;
  SDL_Window* window_ = nullptr;
  WindowDrawing drawing_;
  bool sdl_video_ = false;
  std::vector<SDL_GameController*> controllers_;
  std::unique_ptr<EndWatcher> end_watcher_;
  std::unique_ptr<XWait> x_wait_;
  WindowInput input_;

  std::string note_;         // what the last screenshot came to, for the screen
  bool needs_show_ = false;  // the window wants its last frame again (exposed, resized)
  bool pumped_ = false;      // events were fetched since the last TakeInput
  std::chrono::microseconds refresh_{16'667};
};

}  // namespace gulborin
