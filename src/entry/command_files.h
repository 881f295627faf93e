// SPDX-License-Identifier: GPL-2.0-or-later
// The files named on the command line: what may be read, what may be written over, and
// the standard descriptors they may stand for.
#pragma once

#include <cstddef>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "console/input/input_script.h"

namespace gulborin {

// An input script is read whole; past this size it is taken for a mistake.
inline constexpr size_t kMaxInputBytes = size_t{64} << 20;

// Opens /dev/null on each of 0, 1 and 2 that is closed, so that no file opened later
// takes its number and receives what was meant for standard output or error.
void OpenClosedStandardDescriptors();

struct NamedFile {
  std::string option;  // "--trace"
  std::string path;
  bool dash_is_stdout = false;  // "-" names standard output, not a file called "-"
};

// Throws UsageError when an output is the very file (device and inode) an input is read
// from, since opening it for writing would empty it. Checked before anything is written.
void RefuseOutputsOverInputs(const std::vector<NamedFile>& inputs,
                             const std::vector<NamedFile>& outputs);

// The whole of an input file: a regular file, or a pipe or FIFO given on purpose, of at
// most kMaxInputBytes. Throws UsageError "cannot read PATH: why".
std::string ReadInputFile(const std::string& path);

// Reads and parses an input script (--input, --replay); its errors stop the program before
// it starts, its note (a recording's torn last line) goes to standard error.
InputScript ReadScript(const std::string& path);

// An output file named on the command line, '-' for standard output.
struct OutputFile {
  std::ofstream file;
  std::ostream* stream = nullptr;

  bool Open(const std::string& path);
};

}  // namespace gulborin
