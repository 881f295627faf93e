// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/input/input_timeline.h"

#include <algorithm>

#include "console/input/input_record.h"

namespace gulborin {

// Holds timed keyboard changes in a queue and applies them to the console when a wait reaches
// their time. Push keeps the queue in time order, Run takes due changes from its front, and Apply
// carries each out and tells the recorder if it had an effect.
void InputTimeline::SetReplay(std::vector<InputEvent> events) {
  replaying_ = true;
  for (const InputEvent& event : events) Push(event);
}

void InputTimeline::Push(InputEvent event) {
  // After a change at 5000, one pushed with 3000 is queued at 5000.
  event.at_us = std::max(event.at_us, last_pushed_us_);
  last_pushed_us_ = event.at_us;
  queue_.push_back(event);
}

std::optional<int64_t> InputTimeline::NextTime() const {
  if (queue_.empty()) return std::nullopt;
  return queue_.front().at_us;
}

void InputTimeline::Apply(Console& console, const InputEvent& event, int64_t at_us) {
  Keyboard& keys = console.Keys();
  bool changed = false;
  switch (event.action) {
    case InputAction::Press:
      // Asked before the press, since afterwards the key would count as held either way.
      changed = !keys.Held(event.key);
      keys.Press(event.key);
      break;
    case InputAction::Release:
      changed = keys.Held(event.key);
      keys.Release(event.key);
      break;
    case InputAction::Type: {
      const size_t before = keys.Buffered();
      keys.Type(event.ch);
      changed = keys.Buffered() != before;  // a full buffer drops it, as the BIOS does
      break;
    }
    case InputAction::End:
      changed = true;
      console.RequestShutdown();
      break;
  }
  if (changed && recorder_) {
    InputEvent applied = event;
    // A change queued for 1000 but first met by a wait starting at 1500 is recorded at 1500.
    applied.at_us = at_us;
    recorder_->Record(applied);
  }
}

std::optional<int64_t> InputTimeline::Run(Console& console, int64_t until_us, bool until_key,
                                          const std::function<void(int64_t)>& before) {
  int64_t now = console.Now();
  if (until_key && console.Keys().HasKey()) return now;
  while (!queue_.empty() && queue_.front().at_us <= until_us) {
    now = std::max(now, queue_.front().at_us);
    if (before) before(now);
    bool ended = false;
    // Finishes the whole microsecond even after a key or an End, so its changes are never split
    // between two waits.
    while (!queue_.empty() && queue_.front().at_us <= now) {
      const InputEvent event = queue_.front();
      queue_.pop_front();
      Apply(console, event, now);
      ended = ended || event.action == InputAction::End;
    }
    if (ended || (until_key && console.Keys().HasKey())) return now;
  }
  return std::nullopt;
}

void InputTimeline::EndAt(Console& console, int64_t at_us) {
  Run(console, at_us, false);
  InputEvent end;
  end.action = InputAction::End;
  // Applied directly, so changes queued for later stay in the queue.
  Apply(console, end, std::max(at_us, console.Now()));
}

}  // namespace gulborin
