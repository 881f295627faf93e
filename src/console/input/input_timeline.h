// SPDX-License-Identifier: GPL-2.0-or-later
// The keyboard's changes on the virtual clock, for every host alike. A host hands in timed
// changes (a script's events, or what its keyboard did, stamped with a moment of the wait it
// arrived in) and lets them reach the game only inside a wait (Host::RunUntil): a change is
// seen from the first wait that reaches its time, never between two operations of the same
// instant. That makes the times of the changes the whole truth about a game's input, so that
// a recording of them plays the game again exactly.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "console/machine/console.h"
#include "console/input/input_event.h"

namespace gulborin {

class InputRecorder;

class InputTimeline {
 public:
  // Every change that takes effect is told to the recorder with the time it took effect.
  void SetRecorder(InputRecorder* recorder) { recorder_ = recorder; }

  // A replay: these events stand in for the keyboard (the host's own keys end the replay).
  void SetReplay(std::vector<InputEvent> events);
  bool Replaying() const { return replaying_; }

  // Queues a change; a time before the last queued one is taken as that one.
  void Push(InputEvent event);
  // The time of the next queued change.
  std::optional<int64_t> NextTime() const;
  // The changes queued and not yet applied, in order.
  const std::deque<InputEvent>& Queued() const { return queue_; }

  // Applies every queued change due by until_us to console.Keys(), in order, the changes of
  // one microsecond together. With until_key, stops after the microsecond at which a
  // character is in the key buffer (at once when one already waits). An End change asks the
  // console for its shutdown and stops. Returns the moment it stopped at, or nothing when
  // it did not stop. `before` is called with each microsecond before its changes apply.
  std::optional<int64_t> Run(Console& console, int64_t until_us, bool until_key,
                             const std::function<void(int64_t)>& before = {});
  // The host asks the program to end at at_us (the window was closed, SIGTERM): the changes
  // due by then apply first; the end is recorded as an End change.
  void EndAt(Console& console, int64_t at_us);

 private:
  void Apply(Console& console, const InputEvent& event, int64_t at_us);

  std::deque<InputEvent> queue_;
  int64_t last_pushed_us_ = 0;
  InputRecorder* recorder_ = nullptr;
  bool replaying_ = false;
};

}  // namespace gulborin
