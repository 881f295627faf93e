// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/real_time/live_core.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "console/audio/beeper.h"
#include "console/audio/quiet_libraries.h"
#include "console/input/key_help.h"
#include "console/formats/picture.h"

namespace gulborin {
namespace {

class SteadyClock final : public WallClock {
 public:
  WallTime Now() const override { return std::chrono::steady_clock::now(); }
};

bool AnyBlinking(const Console& console) {
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      const TextCell& cell = console.Cell(row, column);
      if (cell.kind != CellKind::Blank && (cell.colour & 16)) return true;
    }
  }
  return false;
}

// The note of a sound key stays up this long; one with a file's name or a warning, long
// enough to read it.
constexpr auto kNoteShown = std::chrono::seconds(1);
constexpr auto kLongNoteShown = std::chrono::seconds(3);
constexpr const char* kNoDevice = "\nNO SOUND DEVICE";  // under a volume's note
constexpr auto kStartNoteShown = std::chrono::seconds(5);
constexpr int kVolumeStep = 10;

}  // namespace

class BeeperOut final : public ToneOut {
 public:
  bool Open(int volume, std::string& why) {
    no_device_ = !WithLibrariesQuiet([&] { return beeper_.Open(volume, why); });
    return !no_device_;
  }
  void Schedule(WallTime start, int hz, int64_t length_us) override {
    beeper_.Schedule(start, hz, length_us);
  }
  void Drain() override { beeper_.Drain(); }
  void SetVolume(int volume) override {
    // Started muted, no device was opened: the first unmute opens it.
    if (volume > 0 && !beeper_.IsOpen()) {
      std::string why;
      Open(volume, why);  // none: silent, as it was
    }
    beeper_.SetVolume(volume);
  }
  bool NoDevice() const override { return no_device_; }

 private:
  Beeper beeper_;
  bool no_device_ = false;
};

const WallClock& SteadyWallClock() {
  static const SteadyClock clock;
  return clock;
}

LiveCore::LiveCore(std::unique_ptr<FrontEnd> console, const LiveOptions& options,
                           RealTimeParts parts)
    : console_(std::move(console)),
      options_(options),
      clock_(parts.clock ? *parts.clock : SteadyWallClock()),
      tones_(parts.tones),
      timeline_(options.input ? options.input : &own_timeline_),
      player_(*timeline_),
      volume_(std::clamp(options.volume, 0, 100)),
      muted_(options.mute) {
  if (!tones_) {
    beeper_ = std::make_unique<BeeperOut>();
    tones_ = beeper_.get();
  }
}

LiveCore::~LiveCore() = default;

bool LiveCore::OpenSound(std::string& why) {
  if (options_.mute || !beeper_) return true;
  return beeper_->Open(volume_, why);
}

void LiveCore::ApplyVolume() {
  if (options_.mute && !sound_tried_) return;  // nothing opened, nothing to quiet
  sound_tried_ = true;
  tones_->SetVolume(paused_ != Paused::No || muted_ ? 0 : volume_);
}

void LiveCore::Overlay(const std::string& text, WallTime until) {
  overlay_until_ = until;
  if (text == overlay_) return;
  overlay_ = text;
  overlay_changed_ = true;
  frames_.SetNote(overlay_);
}

void LiveCore::ExpireOverlay(WallTime now) {
  if (!overlay_.empty() && now >= overlay_until_) {
    Overlay(paused_ == Paused::No ? "" : pause_note_, WallTime::max());
  }
}

void LiveCore::PortRequests(Console& console, int64_t at_us) {
  bool pause = false;
  for (const PortRequest& request : player_.TakeRequests()) {
    const WallTime note_until = clock_.Now() + kNoteShown;
    switch (request.kind) {
      case PortRequest::Kind::FocusLost:
        if (paused_ == Paused::No) {
          pause = true;
          paused_ = Paused::ByFocus;
        }
        continue;
      case PortRequest::Kind::FocusBack:
        if (paused_ == Paused::ByFocus) paused_ = Paused::No;
        continue;
      case PortRequest::Kind::Action:
        break;
    }
    switch (const PortAction action = request.action) {
      case PortAction::Pause:
        if (paused_ == Paused::No) {
          pause = true;
          paused_ = Paused::ByKey;
        } else {
          paused_ = Paused::No;
        }
        break;
      case PortAction::Mute:
        muted_ = !muted_;
        sound_tried_ = true;
        ApplyVolume();
        console_->SoundChanged(volume_, muted_);
        // "SOUND ON" with nothing to play it on would promise what does not come.
        if (muted_) {
          Overlay("SOUND OFF", note_until);
        } else {
          Overlay(tones_->NoDevice() ? "NO SOUND DEVICE" : "SOUND ON", note_until);
        }
        break;
      case PortAction::VolumeDown:
      case PortAction::VolumeUp:
        volume_ = std::clamp(
            volume_ + (action == PortAction::VolumeUp ? kVolumeStep : -kVolumeStep), 0, 100);
        muted_ = false;
        sound_tried_ = true;
        ApplyVolume();
        console_->SoundChanged(volume_, muted_);
        Overlay("VOLUME " + std::to_string(volume_) + (tones_->NoDevice() ? kNoDevice : ""),
                note_until);
        break;
      case PortAction::Fullscreen:
      case PortAction::Screenshot:
      case PortAction::Fill:
        console_->Carry(action, console, at_us);
        break;
    }
    // What the front end did, told where the player looks (a picture saved, or why not).
    if (std::string note = console_->TakeNote(); !note.empty()) {
      Overlay(note, clock_.Now() + kLongNoteShown);
    }
  }
  if (pause) HoldPaused(console, at_us);
}

void LiveCore::Take(Console& console, int64_t at_us, WallTime now) {
  if (!player_.HasKeyMap()) player_.SetKeyMap(console_->Keys());
  LiveInput input{player_, console, at_us, now};
  console_->TakeInput(input);
}

void LiveCore::HoldPaused(Console& console, int64_t at_us) {
  // A key held into the pause is let go there: its release would come while the game does
  // not listen. So a recording holds it for as long as the game saw it held.
  player_.Deafen(at_us);
  ApplyVolume();
  // The keys of this console as bound, in English, for as long as the pause lasts.
  pause_note_ = PauseHelp(console_->Keys());
  Overlay(pause_note_, WallTime::max());
  Present(console, at_us, PictureChanged(console, at_us));
  while (paused_ != Paused::No && !ending_) {
    console_->Sleep(std::min(console_->NextOwnWake(), overlay_until_));
    Take(console, at_us, clock_.Now());
    if (player_.EndRequested() || EndSignals::Requested() != 0) End(console, at_us);
    PortRequests(console, at_us);
    ExpireOverlay(clock_.Now());
    if (paused_ != Paused::No && (ShowAgain() || PictureChanged(console, at_us))) {
      Present(console, at_us, PictureChanged(console, at_us));
    }
  }
  paused_ = Paused::No;
  player_.Listen();
  ApplyVolume();
  Overlay("", WallTime::max());
  // The clock goes on from where it stood, as after a stall.
  pace_.Rebase(at_us, clock_.Now());
  Present(console, at_us, PictureChanged(console, at_us));
}

void LiveCore::Start(int64_t virtual_us, WallTime wall) {
  started_ = true;
  pace_.Rebase(virtual_us, wall);
  if (!options_.start_note.empty()) Overlay(options_.start_note, wall + kStartNoteShown);
}

bool LiveCore::TakeInput(Console& console, int64_t at_us, WallTime now) {
  arrived_ = false;
  last_look_ = now;
  Take(console, at_us, now);
  // One way out for every end request: the signals, the console's own (the window's
  // close), and the player's key during a replay.
  if (player_.EndRequested() || player_.ReplayKey() || EndSignals::Requested() != 0) {
    End(console, at_us);
  }
  if (!ending_) PortRequests(console, at_us);
  ExpireOverlay(clock_.Now());
  return !ending_;
}

void LiveCore::End(Console& console, int64_t at_us) {
  if (ending_) return;
  ending_ = true;
  timeline_->EndAt(console, at_us);  // recorded, so that a replay ends so too
}

int64_t LiveCore::RunUntil(Console& console, int64_t until_us, bool until_key) {
  const int64_t start = console.Now();
  until_us = std::max(until_us, start);
  WallTime now = clock_.Now();
  if (!started_) Start(start, now);
  if (ending_) return until_us;  // the program is on its way out: no more waiting
  pace_.RebaseAfterStall(start, now);
  // An instant (a tone that starts at once) lets nothing in between two operations of the
  // same moment, not even an end request: the next wait that lets time pass takes it in.
  if ((until_key && console.Keys().HasKey()) || until_us == start) {
    PresentIfDue(console, start);
    return start;
  }
  const auto clamped = [&](WallTime wall) {
    return std::clamp(pace_.VirtualAt(wall), start, until_us);
  };
  for (;;) {
    if (arrived_ || now - last_look_ >= kLookEvery || EndSignals::Requested() != 0) {
      const int64_t at = pace_.InputTime(now, start, until_us);
      const int64_t reached = clamped(now);
      if (!TakeInput(console, at, now)) return at;
      // Taking input may have stopped the clock (a suspended terminal; a pause has moved
      // the base itself).
      const WallTime after = clock_.Now();
      pace_.RebaseAfterStall(reached, after);
      now = after;
    }
    if (const auto stop =
            timeline_->Run(console, pace_.InputTime(now, start, until_us), until_key)) {
      PresentIfDue(console, *stop);
      return *stop;
    }
    const int64_t picture_at = clamped(now);
    PresentIfDue(console, picture_at);
    now = clock_.Now();
    // After a stall inside the wait, its end is due later on the wall clock.
    const WallTime deadline = pace_.WallOf(until_us);
    if (now >= deadline || (!until_key && deadline - now < kAhead)) break;

    if (now - input_at_ < kPromptAfterInput && PictureChanged(console, clamped(now))) {
      Present(console, clamped(now), true);
    }
    WallTime wake = std::min(
        {deadline, NextPresent(console, picture_at), console_->NextOwnWake(), overlay_until_});
    if (const auto next = timeline_->NextTime()) wake = std::min(wake, pace_.WallOf(*next));
    wake = std::max(wake, now);
    arrived_ = console_->Sleep(wake);
    const WallTime after = clock_.Now();
    if (arrived_) input_at_ = after;
    // Woken long after the time it was due: the game was stopped, or the machine stalled.
    pace_.RebaseAfterStall(clamped(wake), after);
    now = after;
  }
  player_.Settle(until_us);
  // What is due by the wait's end (a replay's changes; the player's keys are in already).
  const int64_t reached = timeline_->Run(console, until_us, until_key).value_or(until_us);
  PresentIfDue(console, reached);
  return reached;
}

bool LiveCore::PictureChanged(const Console& console, int64_t at_us) const {
  return !shown_any_ || console.PictureRevision() != shown_revision_ ||
         (has_blink_ && BlinkHidden(at_us) != shown_hidden_);
}

void LiveCore::PresentIfDue(const Console& console, int64_t at_us) {
  const bool changed = PictureChanged(console, at_us);
  if (!changed && !ShowAgain()) return;
  if (clock_.Now() < last_present_ + console_->FrameInterval()) return;
  Present(console, at_us, changed);
}

void LiveCore::Present(const Console& console, int64_t at_us, bool changed) {
  console_->Present(frames_.Build(console, at_us, changed));
  overlay_changed_ = false;
  if (changed) {
    if (!shown_any_ || console.PictureRevision() != shown_revision_) {
      has_blink_ = AnyBlinking(console);
    }
    shown_any_ = true;
    shown_revision_ = console.PictureRevision();
    shown_hidden_ = BlinkHidden(at_us);
  }
  last_present_ = clock_.Now();
}

WallTime LiveCore::NextPresent(const Console& console, int64_t at_us) const {
  const WallTime next_frame = last_present_ + console_->FrameInterval();
  if (PictureChanged(console, at_us) || ShowAgain()) return next_frame;
  if (has_blink_) return std::max(next_frame, pace_.WallOf(NextBlinkChange(at_us)));
  return WallTime::max();
}

void LiveCore::Sound(int64_t start_us, int hz, int64_t length_us) {
  if (!started_) Start(start_us, clock_.Now());
  if (ending_) return;
  tones_->Schedule(pace_.WallOf(start_us), hz, length_us);
}

void LiveCore::Finish(Console& console) {
  const int64_t at = console.Now();
  const bool changed = PictureChanged(console, at);
  if (changed || console_->NeedsPresent()) Present(console, at, changed);
  tones_->Drain();
}

}  // namespace gulborin
