#include "console/audio/beeper.h"

// Silent placeholder until the SDL beeper lands.
namespace gulborin {

struct Beeper::Impl {};
Beeper::Beeper() = default;
Beeper::~Beeper() = default;
bool Beeper::Open(int, std::string& why) {
  why = "no sound yet";
  return false;
}
bool Beeper::IsOpen() const { return false; }
void Beeper::Rebase(int64_t) {}
void Beeper::Schedule(int64_t, int, int64_t) {}
void Beeper::Drain() {}

}  // namespace gulborin
