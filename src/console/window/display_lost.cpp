// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/window/display_lost.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>

namespace gulborin {
namespace {

std::atomic<bool> g_lost{false};
// What the player is told, once: the first way the window went.
std::atomic<const char*> g_note{nullptr};
SDL_Window* g_window = nullptr;
XErrorHandler g_earlier = nullptr;

void Lose(const char* note) {
  if (!g_lost.exchange(true)) g_note = note;
}

constexpr const char* kConnectionLost = "the connection to the display was lost";

int OnConnectionBroken(Display*) {
  Lose(kConnectionLost);
  return 0;
}

void GoOn(Display*, void*) { Lose(kConnectionLost); }

// SDL may rebuild the X window behind the same SDL_Window: its id is looked up each time.
// This reads SDL's own record and makes no X call, so it is safe inside Xlib's handlers.
XID CurrentWindow() {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!g_window || !SDL_GetWindowWMInfo(g_window, &info) || info.subsystem != SDL_SYSWM_X11) {
    return 0;
  }
  return info.info.x11.window;
}

void WindowGone() { Lose("the window was destroyed by another program"); }

// An error about the window itself means someone else destroyed it; after that every error
// is one of its consequences. Any other error is for the handler that was there before.
int OnError(Display* display, XErrorEvent* error) {
  if (g_lost) return 0;
  const XID window = CurrentWindow();
  if (window != 0 && error->resourceid == window) {
    WindowGone();
    return 0;
  }
  return g_earlier ? g_earlier(display, error) : 0;
}

}  // namespace

void KeepGoingWhenTheDisplayIsLost(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  g_window = window;
  XSetIOErrorHandler(OnConnectionBroken);
  XSetIOErrorExitHandler(info.info.x11.display, GoOn, nullptr);
  g_earlier = XSetErrorHandler(OnError);
  // The destruction arrives as an event too, before any call of ours fails on it.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

void NoteSystemEvent(const SDL_SysWMmsg* message) {
  if (!message || message->subsystem != SDL_SYSWM_X11) return;
  const XEvent& event = message->msg.x11.event;
  if (event.type == DestroyNotify && event.xdestroywindow.window != 0 &&
      event.xdestroywindow.window == CurrentWindow()) {
    WindowGone();
  }
}

bool DisplayLost() { return g_lost; }

const char* TakeLostNote() { return g_note.exchange(nullptr); }

}  // namespace gulborin
