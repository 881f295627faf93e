// SPDX-License-Identifier: GPL-2.0-or-later
// The real-time core: the Host of every live front end. It ties the virtual clock to the wall
// clock, runs each wait of the game (sleeping, or running ahead over very short ones),
// stamps arriving input with its virtual time through the input timeline, ends the program
// on an end request, times the blink and the frames, and schedules the beeper.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "console/machine/console.h"
#include "console/input/input_timeline.h"
#include "console/input/key_bindings.h"
#include "console/real_time/end_signals.h"
#include "console/real_time/frame.h"
#include "console/real_time/front_end.h"
#include "console/real_time/player_input.h"
#include "console/real_time/virtual_pace.h"

namespace gulborin {

class BeeperOut;

// What every live front end is given alike.
struct LiveOptions {
  int volume = 50;  // 0..100
  bool mute = false;
  KeyBindings keys;  // the player's own keys, which each console maps its keys through
  // Where the keyboard's changes go (recorded, or a replay instead of the keyboard); none:
  // a timeline of the core's own.
  InputTimeline* input = nullptr;
  // A warning the player should see on the screen as well as on stderr (drive A: is not
  // there), shown for a few seconds as the game starts; empty: none.
  std::string start_note;
  std::string start_warning;  // its line for stderr, which the front end's opening tells
};

// Where the tones go: the beeper, or a test's record.
class ToneOut {
 public:
  virtual ~ToneOut() = default;
  virtual void Schedule(WallTime start, int hz, int64_t length_us) = 0;
  // Returns when every tone has been played.
  virtual void Drain() = 0;
  // 0..100; 0 is silence (a pause, or muted). Tones keep their times meanwhile.
  virtual void SetVolume(int volume) = 0;
  // The sound device was asked for and is not there: the tones go nowhere.
  virtual bool NoDevice() const { return false; }
};

// What a test puts in place of the wall clock and the beeper; both must outlive the host.
struct RealTimeParts {
  const WallClock* clock = nullptr;  // none: the steady clock
  ToneOut* tones = nullptr;          // none: the beeper
};

class LiveCore final : public Host {
 public:
  // A wait that ends this close to the wall clock is not slept: the game runs ahead by that
  // much and a later wait sleeps the longer. Key polls come every 1.5 ms, and waking for
  // each costs more than all the rest of the work; a key that arrives meanwhile still
  // takes effect at once (just after the wait's start, which may be that much after its
  // arrival), and what it did is shown as soon as it is drawn (kPromptAfterInput), up to
  // that much early. What it costs is that the picture may lead its tones by as much:
  // 20 ms, a frame and a bit, is well below what eye and ear take for out of step, and
  // wakes the title's key wait 50 times a second instead of 83 at 12 ms.
  static constexpr auto kAhead = std::chrono::microseconds(20'000);
  // Input is looked for at least this often while the game makes its short waits (a
  // sleeping console wakes when input arrives): a key seen 8 ms later is still seen in the
  // same tick, and looking costs more than the wait itself.
  static constexpr auto kLookEvery = std::chrono::milliseconds(8);

  // For this long after input arrives, a changed picture is shown each time the game has
  // run as far ahead as it may, rather than at the frame pace: what a key did reaches the
  // screen as soon as it is drawn, not up to a frame later.
  static constexpr auto kPromptAfterInput = std::chrono::milliseconds(100);

  LiveCore(std::unique_ptr<FrontEnd> console, const LiveOptions& options,
               RealTimeParts parts = {});
  ~LiveCore() override;

  // Opens the beeper unless muted; false with a one-line reason when there is no sound (the
  // game goes on silent, with the same timing).
  bool OpenSound(std::string& why);

  int64_t RunUntil(Console& console, int64_t until_us, bool until_key) override;
  void Sound(int64_t start_us, int hz, int64_t length_us) override;
  void Finish(Console& console) override;

 private:
  void Start(int64_t virtual_us, WallTime wall);
  // Takes in what arrived, stamped at_us; false when the program is to end.
  bool TakeInput(Console& console, int64_t at_us, WallTime now);
  void End(Console& console, int64_t at_us);
  bool PictureChanged(const Console& console, int64_t at_us) const;
  void PresentIfDue(const Console& console, int64_t at_us);
  void Present(const Console& console, int64_t at_us, bool changed);
  // The wall time the picture next wants presenting, or max.
  WallTime NextPresent(const Console& console, int64_t at_us) const;
  bool ShowAgain() const { return console_->NeedsPresent() || overlay_changed_; }

  // The port's actions and the focus: pause, sound, and what the front end carries out.
  void PortRequests(Console& console, int64_t at_us);
  // The front end's input, and what it asks of the port; at_us: its stamp.
  void Take(Console& console, int64_t at_us, WallTime now);
  // Holds the game's clock at at_us until the pause ends (or the program is to end).
  void HoldPaused(Console& console, int64_t at_us);
  // The note until then; over the pause, the pause's own comes back after it.
  void Overlay(const std::string& text, WallTime until);
  void ExpireOverlay(WallTime now);
  void ApplyVolume();

  EndSignals end_signals_;
  std::unique_ptr<FrontEnd> console_;
  LiveOptions options_;
  const WallClock& clock_;
  std::unique_ptr<BeeperOut> beeper_;
  ToneOut* tones_;
  VirtualPace pace_;
  bool started_ = false;
  bool ending_ = false;

  // The keys reach the game through the timeline: stamped with the moment of the wait they
  // arrive in, after its start, so that a recording of them plays the same game again.
  InputTimeline own_timeline_;
  InputTimeline* timeline_;
  PlayerInput player_;
  bool arrived_ = true;      // the console woke for something not yet taken in
  WallTime input_at_{};  // when it last woke for input
  WallTime last_look_{};

  uint64_t shown_revision_ = 0;
  bool shown_any_ = false;
  bool shown_hidden_ = false;
  bool has_blink_ = false;  // what was shown has blinking text
  WallTime last_present_{};

  enum class Paused : uint8_t { No, ByKey, ByFocus };
  Paused paused_ = Paused::No;
  int volume_ = 50;
  bool muted_ = false;
  bool sound_tried_ = false;  // the device was asked for (not at start under --mute)
  FrameBuilder frames_;
  std::string overlay_;
  std::string pause_note_;  // the keys, while paused
  WallTime overlay_until_ = WallTime::max();
  bool overlay_changed_ = false;
};

}  // namespace gulborin
