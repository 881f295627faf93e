// The seam between the real-time core and a live console (window, terminal, browser): the
// core keeps the virtual clock on the wall clock, runs the waits, stamps input, honours end
// requests, decides when the picture is due and builds it; a console supplies only how it
// sleeps, takes in what arrived and shows the frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "console/machine/console.h"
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

// Keys of the port's own, which the game never sees: the core acts on them the same way
// under every console.
enum class PortKey : uint8_t {
  Pause,       // stops the game's clock; pressed again, lets it go on
  FocusLost,   // the window went to the background: pauses
  FocusBack,   // ... and came back: resumes a pause that the focus made
  Mute,        // sound off, or on again
  VolumeDown,  // a step of the beeper's volume
  VolumeUp,
};

// What the core hands a console to take input in with.
struct LiveInput {
  Keyboard& keys;  // the player's keyboard: each change made on it takes effect at at_us
  const Console& console;
  int64_t at_us;  // inside the wait in progress, after its start, never past its end
  WallTime now;
  bool end = false;  // set by End()
  // The player asks the program to end (the window's close, the session went away): it ends
  // through the game's Shutdown as after SIGTERM.
  void End() { end = true; }
  std::vector<PortKey> port_keys;  // in the order they came
  void Press(PortKey key) { port_keys.push_back(key); }
};

class LiveConsole {
 public:
  virtual ~LiveConsole() = default;

  // Sleeps until `wake` (WallTime::max(): without a limit), or until input, an end signal
  // (EndSignals::WakeFd) or an event of the console's own arrives, whichever comes first;
  // may yield to the browser meanwhile. True when something arrived: the core takes it in
  // at once. Otherwise the core looks for input within kLookEvery.
  virtual bool Sleep(WallTime wake) = 0;
  // Takes in what has arrived, without waiting; it may stop the game's clock meanwhile (a
  // suspended terminal), which the core takes as a stall.
  virtual void TakeInput(LiveInput& input) = 0;
  // The wait ends at input.at_us: changes that fall due by then without anything arriving
  // (a key that counts as held for a while runs out).
  virtual void Settle(LiveInput& input) { (void)input; }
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
