// SPDX-License-Identifier: GPL-2.0-or-later
// Every kept fuzz regression case and every seed of the fuzz corpora, replayed through the
// entry function its fuzzer runs: an input that once broke the program stays handled.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "../fuzz/fuzz_targets.h"

namespace gulborin {
namespace {

using Target = std::function<std::string(std::span<const uint8_t>)>;

struct NamedTarget {
  const char* name;
  Target run;
};

std::vector<NamedTarget> Targets() {
  return {
      {"saved_field", fuzzing::SavedField},
      {"start_up", fuzzing::StartUpOnFiles},
      {"input_script", fuzzing::InputScriptText},
      {"key_decoder", fuzzing::TerminalBytes},
  };
}

std::vector<std::filesystem::path> CasesOf(const std::string& target) {
  std::vector<std::filesystem::path> cases;
  const std::filesystem::path fuzz = std::filesystem::path(GULBORIN_SOURCE_DIR) / "fuzz";
  for (const char* folder : {"regressions", "corpus"}) {
    const std::filesystem::path dir = fuzz / folder / target;
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      if (entry.is_regular_file()) cases.push_back(entry.path());
    }
  }
  return cases;
}

TEST(FuzzRegressions, EveryKeptInputIsHandledSoundly) {
  for (const NamedTarget& target : Targets()) {
    const std::vector<std::filesystem::path> cases = CasesOf(target.name);
    // The corpora are committed: a target without one has lost its seeds.
    EXPECT_FALSE(cases.empty()) << "no seeds or regression cases for " << target.name;
    for (const std::filesystem::path& path : cases) {
      std::ifstream in(path, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      const std::string fault =
          target.run({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
      EXPECT_EQ(fault, "") << target.name << " on " << path.string();
    }
  }
}

}  // namespace
}  // namespace gulborin
