// SPDX-License-Identifier: GPL-2.0-or-later
// The window's events: its keys and controllers through WindowInput, and what the window
// does about them (fullscreen, screenshots, closing, the port's keys); the window's own
// events (exposed, resized, moved to another display).
#include <SDL.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <system_error>
#include <utility>

#include "console/formats/picture.h"
#include "console/window/display_lost.h"
#include "console/window/window_front_end.h"
#include "console/window/window_geometry.h"

namespace gulborin {

void WindowFrontEnd::OpenController(int device_index) {
  if (!SDL_IsGameController(device_index)) return;
  if (SDL_GameController* c = SDL_GameControllerOpen(device_index)) controllers_.push_back(c);
}

void WindowFrontEnd::Screenshot(const Console& console, int64_t at_us) {
  const std::filesystem::path dir =
      ScreenshotDirectory(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
  if (dir.empty()) {
    std::cerr << "gulborin: no home directory for the screenshot\n";
    note_ = "NOT SAVED: NO HOME DIRECTORY";
    return;
  }
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) {
    std::cerr << "gulborin: cannot create " << dir.string() << ": " << error.message() << "\n";
    note_ = "NOT SAVED: CANNOT CREATE " + dir.filename().string();
    return;
  }
  Picture shot;
  RenderPicture(console, at_us, shot);
  const std::filesystem::path path = ScreenshotPath(dir, std::chrono::system_clock::now());
  if (WritePng(path, shot)) {
    std::cerr << "gulborin: screenshot " << path.string() << "\n";
    note_ = "SAVED " + path.filename().string();
  } else {
    const std::string why = std::strerror(errno);
    std::cerr << "gulborin: cannot write " << path.string() << ": " << why << "\n";
    note_ = "NOT SAVED: " + why;
  }
}

void WindowFrontEnd::Carry(PortAction action, const Console& console, int64_t at_us) {
  if (action == PortAction::Screenshot) Screenshot(console, at_us);
  if (action == PortAction::Fill) {
    fill_ = !drawing_.Fills();  // the player's from now on, fullscreen or not
    needs_show_ = true;
  }
  if (action == PortAction::Fullscreen) {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    needs_show_ = true;
  }
}

// The window went without the player asking: the game ends as when it is closed.
bool WindowFrontEnd::EndIfLost(LiveInput& input) {
  if (!DisplayLost()) return false;
  if (const char* note = TakeLostNote()) std::cerr << "gulborin: " << note << "; the game ends\n";
  input.End();
  return true;
}

void WindowFrontEnd::TakeInput(LiveInput& input) {
  if (EndIfLost(input)) return;
  // Pumping reads the X connection and looks for new devices: it costs more than a short
  // wait of the game.
  if (!std::exchange(pumped_, false)) SDL_PumpEvents();
  if (EndIfLost(input)) return;
  SDL_Event event;
  std::vector<DeviceEvent> events;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    switch (event.type) {
      case SDL_WINDOWEVENT:
        switch (event.window.event) {
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESTORED:
            needs_show_ = true;
            break;
          case SDL_WINDOWEVENT_DISPLAY_CHANGED:
          case SDL_WINDOWEVENT_MOVED:
            UpdateRefresh();
            break;
          default:
            break;
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET:
        drawing_.Lost();  // the texture's contents are gone
        needs_show_ = true;
        break;
      case SDL_SYSWMEVENT:
        NoteSystemEvent(event.syswm.msg);
        break;
      case SDL_CONTROLLERDEVICEADDED:
        OpenController(event.cdevice.which);
        break;
      default:
        break;
    }
    if (input_.Apply(event, events)) SDL_StopTextInput();
  }
  input.Hand(events);
  EndIfLost(input);
}

}  // namespace gulborin
