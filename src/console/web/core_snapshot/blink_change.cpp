// Copied from the real-time core's branch, as it stood, for the browser build until that
// core is merged; then this folder goes.
#include "console/picture.h"

namespace gulborin {

int64_t NextBlinkChange(int64_t at_us) {
  int64_t phase = at_us % kBlinkCycleUs;
  if (phase < 0) phase += kBlinkCycleUs;
  const int64_t hide = kBlinkCycleUs - kBlinkCycleUs / 4;
  return at_us - phase + (phase < hide ? hide : kBlinkCycleUs);
}

}  // namespace gulborin
