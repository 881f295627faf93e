// The PC-98 beeper through SDL audio, shared by the window and terminal hosts: plays
// exactly the tones the console schedules, as a band-limited square wave.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace gulborin {

class Beeper {
 public:
  Beeper();
  ~Beeper();
  Beeper(const Beeper&) = delete;
  Beeper& operator=(const Beeper&) = delete;

  // Opens the default audio device (SDL's audio subsystem only). False with a one-line
  // reason when there is none; the beeper then stays silent.
  bool Open(int volume, std::string& why);
  bool IsOpen() const;
  // Virtual time virtual_us is now: playback follows virtual time from here on (after
  // start-up, and after a stall or a suspension).
  void Rebase(int64_t virtual_us);
  // A tone of hz from start_us for length_us of virtual time; replaces the one in
  // progress from its start.
  void Schedule(int64_t start_us, int hz, int64_t length_us);
  // Waits (sleeping) until every scheduled tone has been played, then closes.
  void Drain();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace gulborin
