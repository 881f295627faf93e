// SPDX-License-Identifier: GPL-2.0-or-later
// trace_diff FIRST SECOND: where two console traces first part. Two runs that were given
// the same keys at the same virtual times trace alike line for line; the first line that
// differs names the virtual time and the operation on each side.
//
// Exit status: 0 identical, 1 they differ, 2 a file cannot be read.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace {

// "<us> <Operation> ..." as "at <us> us: <Operation> ...".
std::string Describe(const std::optional<std::string>& line) {
  if (!line) return "(the trace ends here)";
  const size_t blank = line->find(' ');
  if (blank == std::string::npos) return "\"" + *line + "\"";
  return "at " + line->substr(0, blank) + " us: " + line->substr(blank + 1);
}

std::optional<std::string> Next(std::ifstream& in) {
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: trace_diff FIRST SECOND\n";
    return 2;
  }
  std::ifstream first(argv[1], std::ios::binary);
  std::ifstream second(argv[2], std::ios::binary);
  for (int i = 1; i <= 2; ++i) {
    if (!(i == 1 ? first : second)) {
      std::cerr << "trace_diff: cannot read " << argv[i] << "\n";
      return 2;
    }
  }
  for (long number = 1;; ++number) {
    const std::optional<std::string> a = Next(first);
    const std::optional<std::string> b = Next(second);
    if (!a && !b) break;
    if (a == b) continue;
    std::cout << "the traces part at line " << number << ":\n  " << argv[1] << " " << Describe(a)
              << "\n  " << argv[2] << " " << Describe(b) << "\n";
    return 1;
  }
  if (first.bad() || second.bad()) {
    std::cerr << "trace_diff: read error\n";
    return 2;
  }
  return 0;
}
