// SPDX-License-Identifier: GPL-2.0-or-later
// The beeper of the live consoles, in the browser: the same class as on the desktop, with
// Web Audio for its device.
#include "console/audio/beeper.h"
#include "console/web/web_audio.h"
#include "console/web/web_page.h"

namespace gulborin {

struct Beeper::Impl {};

Beeper::Beeper() : impl_(std::make_unique<Impl>()) {}
Beeper::~Beeper() = default;

bool Beeper::Open(int volume, std::string& why) { return WebAudio::Get().Open(volume, why); }
bool Beeper::IsOpen() const { return WebAudio::Get().IsOpen(); }
void Beeper::SetVolume(int volume) { WebAudio::Get().SetVolume(volume); }

void Beeper::Schedule(Clock::time_point start, int hz, int64_t length_us) {
  WebAudio::Get().Schedule(start, hz, length_us);
}

void Beeper::Drain() {
  WebAudio& audio = WebAudio::Get();
  if (!audio.IsOpen()) return;
  // Bounded, in case the page stopped playing (hidden, or sound never allowed).
  const auto give_up = Clock::now() + std::chrono::seconds(3);
  while (!audio.Idle() && Clock::now() < give_up && gulborin_audio_frame() >= 0) {
    audio.TopUp();
    gulborin_sleep(static_cast<double>(WebAudio::kTopUpEvery.count()));
  }
  // The last samples are still in the worklet.
  gulborin_sleep(WebAudio::kLeadSeconds * 1000 + 20);
  audio.Close();
}

}  // namespace gulborin
