// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer entry: gulborin::fuzzing::SavedField on each input.
#include <cstdio>
#include <cstdlib>

#include "fuzz_targets.h"

// Prints a non-empty fault text and aborts, which libFuzzer takes as a crash, saving the input
// that caused it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = gulborin::fuzzing::SavedField({data, size});
  if (!fault.empty()) {
    std::fprintf(stderr, "fuzz_saved_field: %s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
