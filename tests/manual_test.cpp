// SPDX-License-Identifier: GPL-2.0-or-later
// The manual page and the shell completions, made at build time from the option table:
// the page renders without a warning and names every option and key; the completions
// complete what the parser takes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "entry/options.h"
#include "temp_dir.h"

namespace gulborin {
namespace {

// The commands below paste this path between single quotes, so the path must not hold a single
// quote itself.
const std::string kGenerated = GULBORIN_GENERATED_DIR;

// The shell's own lookup decides: exit status 0 means the tool was found. Tests skip on false, so
// a machine without the tool does not fail them.
bool Have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// Standard output of a shell command, with its standard error after a line "--stderr--".
std::string Output(const std::string& command) {
  std::string out;
  // $$ is the process number of the shell that popen starts, so the redirection, cat and rm all
  // name one file, while another run uses a different one.
  FILE* pipe =
      ::popen((command + " 2>/tmp/gulborin-manual-err.$$; echo --stderr--; "
                         "cat /tmp/gulborin-manual-err.$$; rm -f /tmp/gulborin-manual-err.$$")
                  .c_str(),
              "r");
  if (!pipe) return out;
  char buffer[4096];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST(Manual, RendersWithoutWarningsAndNamesEveryOptionAndKey) {
  if (!Have("man")) GTEST_SKIP() << "man is not installed (apt-get install man-db)";
  const std::string out =
      Output("MANWIDTH=100 man --warnings -l '" + kGenerated + "/gulborin.6' | col -b");
  const size_t split = out.find("--stderr--\n");
  ASSERT_NE(split, std::string::npos);
  const std::string page = out.substr(0, split);
  EXPECT_EQ(out.substr(split + 11), "") << "man's warnings";
  EXPECT_NE(page.find("GULBORIN(6)"), std::string::npos) << page;
  for (const OptionSpec& row : OptionTable()) {
    EXPECT_NE(page.find("\n       " + std::string(row.name)), std::string::npos) << row.name;
  }
  for (const KeySpec& key : KeyTable()) {
    EXPECT_NE(page.find(std::string(key.keys)), std::string::npos) << key.keys;
  }
  for (const ActionSpec& row : BoundActions()) {
    EXPECT_NE(page.find("\n       " + std::string(row.name)), std::string::npos) << row.name;
  }
  EXPECT_NE(page.find("kp-0..kp-9"), std::string::npos) << "the key names";
  // The title's Japanese in English, its last line included.
  const size_t title = page.find("\nTHE TITLE SCREEN\n");
  EXPECT_NE(title, std::string::npos) << page;
  EXPECT_NE(page.find("(Any other key quits.)", title), std::string::npos) << page;
}

TEST(Manual, BashCompletesOptionsAndTheirValues) {
  if (!Have("bash")) GTEST_SKIP() << "no bash";
  struct Case {
    std::vector<std::string> words;  // the command line so far, the last word being completed
    std::string expected;            // COMPREPLY, one word a line, sorted
  };
  const std::vector<Case> cases = {
      {{"gulborin", "--con"}, "--console\n"},
      {{"gulborin", "--trace"}, "--trace\n--trace-all\n"},
      {{"gulborin", "--console", ""}, "headless\nterminal\nwindow\n"},
      {{"gulborin", "--aspect", "4"}, "4:3\n"},
      {{"gulborin", "--volume", ""}, ""},
      {{"gulborin", "--mute", "--fulls"}, "--fullscreen\n"},
      {{"gulborin", "--no-"},
       "--no-fill\n--no-focus-pause\n--no-fullscreen\n--no-mute\n--no-settings\n"},
      {{"gulborin", "--look", ""}, "crt\nplain\n"},
      {{"gulborin", "--settings", "/dev/nul"}, "/dev/null\n"},
  };
  const testing::TempDir dir("complete");
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& w : c.words) words += " '" + w + "'";
    const std::string script =
        "source '" + kGenerated + "/gulborin.bash'; COMP_WORDS=(" + words +
        "); COMP_CWORD=" + std::to_string(c.words.size() - 1) +
        "; _gulborin; printf '%s\\n' \"${COMPREPLY[@]}\" | sed '/^$/d' | sort";
    const std::string file = dir / "complete.sh";
    std::ofstream(file) << script << "\n";
    const std::string out = Output("bash '" + file + "'");
    SCOPED_TRACE(words);
    EXPECT_EQ(out, c.expected + "--stderr--\n");
  }
}

TEST(Manual, ZshCompletionIsValidZsh) {
  if (!Have("zsh")) GTEST_SKIP() << "zsh is not installed (apt-get install zsh)";
  // With -n zsh parses the file without running it, so this covers syntax and not what is
  // completed.
  EXPECT_EQ(std::system(("zsh -n '" + kGenerated + "/_gulborin'").c_str()), 0);
}

}  // namespace
}  // namespace gulborin
