// SPDX-License-Identifier: GPL-2.0-or-later
// The seam between the real-time core and a live front end (window, terminal, browser): the
// core keeps the virtual clock on the wall clock, runs the waits, stamps input, honours end
// requests, decides when the picture is due and builds it; a console supplies only how it
// sleeps, hands in what its devices did (the core makes the game's keys of it) and shows the
// frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "console/input/key_bindings.h"
#include "console/machine/console.h"
#include "console/real_time/player_input.h"
#include "console/real_time/frame.h"

namespace gulborin {

using WallTime = std::chrono::steady_clock::time_point;

// The wall clock the core paces against; a test puts one of its own in its place.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual WallTime Now() const = 0;
};
// std::chrono::steady_clock (CLOCK_MONOTONIC).
const WallClock& SteadyWallClock();

// What the core hands a front end to take input in with.
struct LiveInput {
  PlayerInput& player;
  const Console& console;
  int64_t at_us;  // inside the wait in progress, after its start, never past its end
  WallTime now;
  // What arrived together: each takes effect at at_us.
  void Hand(std::span<const DeviceEvent> events) { player.Take(events, at_us); }
  void Hand(const DeviceEvent& event) { Hand(std::span<const DeviceEvent>(&event, 1)); }
  // The player asks the program to end (the window's close, the session went away): it ends
  // through the game's Shutdown as after SIGTERM.
  void End() { Hand(Only(DeviceEvent::Kind::End)); }
  bool Ending() const { return player.EndRequested(); }
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;

  // Sleeps until `wake` (WallTime::max(): without a limit), or until input, an end signal
  // (EndSignals::WakeFd) or an event of the console's own arrives, whichever comes first;
  // may yield to the browser meanwhile. True when something arrived: the core takes it in
  // at once. Otherwise the core looks for input within kLookEvery.
  virtual bool Sleep(WallTime wake) = 0;
  // Takes in what has arrived, without waiting; it may stop the game's clock meanwhile (a
  // suspended terminal), which the core takes as a stall.
  virtual void TakeInput(LiveInput& input) = 0;
  // What this front end's keys do: its own keys under the player's bindings.
  virtual KeyMap Keys() const = 0;
  // One of the port's actions that only the front end can carry out (fullscreen, a
  // screenshot of the picture as it is at virtual at_us); the others are the core's.
  virtual void Carry(PortAction action, const Console& console, int64_t at_us) {
    (void)action, (void)console, (void)at_us;
  }
  // A short line for the player's screen about what the front end just carried out (the
  // screenshot's file, or why there is none); empty when there is nothing to tell.
  virtual std::string TakeNote() { return {}; }
  // The player changed the volume or the mute: a console that remembers them between runs
  // keeps what it was told last.
  virtual void SoundChanged(int volume, bool muted) { (void)volume, (void)muted; }
  // When the console wants to be woken for its own sake (a lone ESC turns into a key), or
  // WallTime::max().
  virtual WallTime NextOwnWake() const { return WallTime::max(); }

  // Shows the frame the core built: the picture at virtual frame.at_us, what changed since
  // the last frame, and the note over it.
  virtual void Present(const Frame& frame) = 0;
  // What is shown was lost (the window exposed or resized, the terminal resumed): present
  // again though nothing changed.
  virtual bool NeedsPresent() const { return false; }
  // The least time between two presents (the display's refresh).
  virtual std::chrono::microseconds FrameInterval() const = 0;
};

}  // namespace gulborin
