// SPDX-License-Identifier: GPL-2.0-or-later
// The headless host: the game on the virtual clock as fast as the machine allows, with no
// window, terminal or sound. Scripted key events come in at their times; screen dumps and
// PNG snapshots go out at the snap times.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <optional>
#include <vector>

#include "console/machine/console.h"
#include "console/input/input_script.h"
#include "console/input/input_timeline.h"
#include "console/formats/picture.h"

namespace gulborin {

struct HeadlessOptions {
  std::vector<InputEvent> events;     // in time order
  InputRecorder* recorder = nullptr;  // told every change as it takes effect (--record)
  std::optional<int64_t> until_us;    // the limit of the run; none: no limit
  std::vector<int64_t> snap_us;       // snapshot times, any order
  std::ostream* screen = nullptr;     // screen dumps, or none
  std::filesystem::path png_dir;      // PNG snapshots, or none when empty
  std::ostream* messages = nullptr;   // where failed outputs and unreached snaps are told
  // Every tone as it starts (for tests); the headless host plays nothing.
  std::function<void(int64_t start_us, int hz, int64_t length_us)> on_sound;
  // Called at the start of every wait, before anything in it happens (for tests that look
  // at the screen or change the game's record as a player's moment passes).
  std::function<void(Console&, int64_t until_us, bool until_key)> on_wait;
};

class HeadlessHost : public Host {
 public:
  explicit HeadlessHost(HeadlessOptions options);

  // A scripted event more, after those given; a time before the last one's is taken as that.
  void Add(const InputEvent& event) { timeline_.Push(event); }

  int64_t RunUntil(Console& console, int64_t until_us, bool until_key) override;
  void Sound(int64_t start_us, int hz, int64_t length_us) override;
  // Takes the snaps at the moment the run ended and tells of those it never reached.
  void Finish(Console& console) override;

  // A screen dump or a PNG could not be written.
  bool OutputFailed() const { return output_failed_; }
  size_t SnapsTaken() const { return next_snap_; }

 private:
  // The snaps due by up_to_us: before it, or also at it when inclusive.
  void TakeSnaps(const Console& console, int64_t up_to_us, bool inclusive);

  HeadlessOptions options_;
  InputTimeline timeline_;
  size_t next_snap_ = 0;
  bool output_failed_ = false;
  bool finished_ = false;
  std::optional<int64_t> stopped_at_us_;
  Picture picture_;
};

// The patterns the headless machine holds in its user-defined codes before the game runs:
// a frame around the code's own bits, different for every code, so that a run shows
// whether the user's patterns came back.
GlyphRecord HeadlessUserGlyph(uint16_t jis);

}  // namespace gulborin
