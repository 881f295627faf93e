// SPDX-License-Identifier: GPL-2.0-or-later
// Directories the program makes for itself (a replay's drive) and removes at its end, also
// when a signal ends it: a pipe closed under --trace -, Ctrl-C, SIGUSR1 and the like would
// otherwise leave them behind, since no destructor runs.
#pragma once

#include <filesystem>

namespace gulborin {

// From now on a signal whose own action ends the program removes `dir` and all in it first
// (signals the program already handles keep their handlers). A few at a time.
void RemoveOnEndingSignal(const std::filesystem::path& dir);
// `dir` is gone, or is removed now by its owner: the signals need not.
void ForgetScratchDir(const std::filesystem::path& dir);

}  // namespace gulborin
