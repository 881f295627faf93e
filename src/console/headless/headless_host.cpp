// SPDX-License-Identifier: GPL-2.0-or-later
#include "console/headless/headless_host.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>

#include "console/formats/screen_dump.h"
#include "console/support/time_text.h"

namespace gulborin {

// Runs the console against scripted input on the virtual clock and writes snapshots of it to a
// stream, as PNG files, or both. The constructor puts events and snap times in order; RunUntil
// then has the timeline apply the events that fall within a wait and calls TakeSnaps as time moves
// on. The index next_snap_ carries over from wait to wait, and Finish uses it for the snaps still
// open at the end.
HeadlessHost::HeadlessHost(HeadlessOptions options) : options_(std::move(options)) {
  // The sort is stable so that events of the same microsecond keep their given order, such as a
  // key's press and the character it types.
  std::stable_sort(options_.events.begin(), options_.events.end(),
                   [](const InputEvent& a, const InputEvent& b) { return a.at_us < b.at_us; });
  for (const InputEvent& event : options_.events) timeline_.Push(event);
  timeline_.SetRecorder(options_.recorder);
  auto& snaps = options_.snap_us;
  std::sort(snaps.begin(), snaps.end());
  snaps.erase(std::unique(snaps.begin(), snaps.end()), snaps.end());
}

void HeadlessHost::TakeSnaps(const Console& console, int64_t up_to_us, bool inclusive) {
  auto due = [&](int64_t at) { return inclusive ? at <= up_to_us : at < up_to_us; };
  while (next_snap_ < options_.snap_us.size() && due(options_.snap_us[next_snap_])) {
    // The index moves on before any output, so a snap that fails to write is not tried again.
    const int64_t at = options_.snap_us[next_snap_++];
    if (options_.screen) {
      const std::string block = DumpScreenBlock(console, at);
      options_.screen->write(block.data(), static_cast<std::streamsize>(block.size()));
      options_.screen->flush();
      if (!*options_.screen && !output_failed_) {
        output_failed_ = true;
        if (options_.messages) *options_.messages << "gulborin: cannot write the screen dump\n";
      }
    }
    if (!options_.png_dir.empty()) {
      RenderPicture(console, at, picture_);
      const std::filesystem::path path =
          options_.png_dir / ("snap-" + MillisecondsText(at) + ".png");
      if (!WritePng(path, picture_)) {
        output_failed_ = true;
        if (options_.messages) {
          *options_.messages << "gulborin: cannot write " << path.string() << ": "
                             << std::strerror(errno) << "\n";
        }
      }
    }
  }
}

int64_t HeadlessHost::RunUntil(Console& console, int64_t until_us, bool until_key) {
  if (options_.on_wait) options_.on_wait(console, until_us, until_key);
  int64_t now = console.Now();
  // A wait that ends in the past becomes one that ends now, so the returned time never lies behind
  // the clock.
  until_us = std::max(until_us, now);
  const bool stops = options_.until_us && until_us > *options_.until_us;
  // With a limit of 5000, a wait from 4000 to 8000 is cut to 5000 and then throws; a wait to
  // exactly 5000 returns normally.
  const int64_t target = stops ? std::max(*options_.until_us, now) : until_us;

  // A snap waits until the clock has moved past its time, so that it shows every operation
  // stamped with that time; the snaps at the moment the run ends are taken in Finish.
  TakeSnaps(console, now, false);
  // The callback runs before the changes of each microsecond apply, so earlier snaps still show
  // the screen without them.
  const std::optional<int64_t> stopped =
      timeline_.Run(console, target, until_key, [&](int64_t at) { TakeSnaps(console, at, false); });
  if (stopped) return *stopped;
  TakeSnaps(console, target, false);
  if (stops) {
    // Stored before the throw because Finish takes this as the end of the run in preference to the
    // console's clock.
    stopped_at_us_ = target;
    throw RunStopped{target};
  }
  return until_us;
}

void HeadlessHost::Sound(int64_t start_us, int hz, int64_t length_us) {
  if (options_.on_sound) options_.on_sound(start_us, hz, length_us);
}

void HeadlessHost::Finish(Console& console) {
  if (finished_) return;
  finished_ = true;
  const int64_t ended = stopped_at_us_.value_or(console.Now());
  TakeSnaps(console, ended, true);
  if (!options_.messages) return;
  // The times are sorted, so everything from next_snap_ on lies after the end.
  for (size_t i = next_snap_; i < options_.snap_us.size(); ++i) {
    *options_.messages << "gulborin: snap at " << MillisecondsText(options_.snap_us[i])
                       << " ms not reached: the run ended at " << MillisecondsText(ended)
                       << " ms\n";
  }
}

GlyphRecord HeadlessUserGlyph(uint16_t jis) {
  GlyphRecord record{};
  record[0] = 0x02;
  record[1] = 0x02;
  const auto hi = static_cast<uint8_t>(jis >> 8);
  const auto lo = static_cast<uint8_t>(jis & 0xFF);
  for (int row = 0; row < 16; ++row) {
    uint8_t left = 0x80;
    uint8_t right = 0x01;
    if (row == 0 || row == 15) left = right = 0xFF;
    if (row == 7) {
      // Code 0x7721 gives 0xF7 and 0x43 here and the inverted bits 0x88 and 0xBD in row 8; the
      // outermost bits stay set for the frame.
      left = static_cast<uint8_t>(0x80 | hi);
      right = static_cast<uint8_t>((lo << 1) | 0x01);
    }
    if (row == 8) {
      left = static_cast<uint8_t>(0x80 | (~hi & 0x7F));
      right = static_cast<uint8_t>((~lo << 1) | 0x01);
    }
    record[2 + 2 * row] = left;
    record[3 + 2 * row] = right;
  }
  return record;
}

}  // namespace gulborin
