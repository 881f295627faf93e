// SPDX-License-Identifier: GPL-2.0-or-later
// The game talks to the machine only through the console: no game source includes anything
// of console/ but the machine's own headers, nor SDL, so that every host can run the same
// game unchanged. The build refuses such an include too (tests/layer_includes.cmake); this
// reading of the sources also sees what the include flags cannot: the game's files at the
// top of src/, and paths written relative to the including file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace gulborin {
namespace {

// The path a line includes ("console/machine/console.h" of `#include "console/machine/console.h"`), or empty.
std::string IncludedPath(const std::string& line) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return "";
  at = line.find_first_not_of(" \t", at + 1);
  if (at == std::string::npos || line.compare(at, 7, "include") != 0) return "";
  at = line.find_first_not_of(" \t", at + 7);
  if (at == std::string::npos || (line[at] != '"' && line[at] != '<')) return "";
  const size_t end = line.find(line[at] == '"' ? '"' : '>', at + 1);
  return end == std::string::npos ? "" : line.substr(at + 1, end - at - 1);
}

// Whether an included path is in console/ but not one of the machine's headers (a host, a
// front end, the formats, drive A:'s files, the helpers), or is SDL's.
bool IsBeyondTheMachine(const std::string& path) {
  for (size_t at = path.find("console/"); at != std::string::npos;
       at = path.find("console/", at + 1)) {
    if (at != 0 && path[at - 1] != '/') continue;
    return path.compare(at, 16, "console/machine/") != 0;
  }
  const size_t sdl = path.find("SDL");
  return sdl != std::string::npos && (sdl == 0 || path[sdl - 1] == '/');
}

// The included paths of a source's text that the game may not include. (No std::regex:
// GCC 12 warns inside <regex> under the sanitizers, and CI builds with -Werror.)
std::vector<std::string> ForbiddenIncludes(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::string path = IncludedPath(line);
    if (!path.empty() && IsBeyondTheMachine(path)) found.push_back(path);
  }
  return found;
}

TEST(GameIncludes, TheCheckTellsTheMachineFromWhatLiesBelowItAndSdl) {
  const struct {
    const char* text;
    std::vector<std::string> found;
  } cases[] = {
      {"#include \"console/machine/console.h\"\n#include <string>\n", {}},
      {"#include \"console/machine/shift_jis.h\"\n#include \"play/cannon.h\"\n", {}},
      {"#include \"../console/machine/console.h\"\n", {}},
      {"#include \"console/window/window_host.h\"\n", {"console/window/window_host.h"}},
      {"  #  include \"../console/terminal/key_decoder.h\"\n",
       {"../console/terminal/key_decoder.h"}},
      {"#include \"console/headless/headless_host.h\"\n#include \"console/audio/beeper.h\"\n",
       {"console/headless/headless_host.h", "console/audio/beeper.h"}},
      {"#include \"console/real_time/pace.h\"\n#include \"console/input/input_event.h\"\n",
       {"console/real_time/pace.h", "console/input/input_event.h"}},
      {"#include \"console/formats/picture.h\"\n#include \"console/drive/replace_file.h\"\n",
       {"console/formats/picture.h", "console/drive/replace_file.h"}},
      {"#include \"console/web/web_keys.h\"\n#include \"console/support/text.h\"\n",
       {"console/web/web_keys.h", "console/support/text.h"}},
      {"#include \"console/machines/x.h\"\n", {"console/machines/x.h"}},
      {"#include \"myconsole/window.h\"\n", {}},
      {"#include <SDL.h>\n#include <SDL2/SDL_audio.h>\n", {"SDL.h", "SDL2/SDL_audio.h"}},
      {"// #include \"console/window/window_host.h\" is not an include\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ForbiddenIncludes(c.text), c.found) << c.text;
}

TEST(GameIncludes, NoGameSourceIncludesMoreThanTheMachineOrSdl) {
  const std::filesystem::path src = std::filesystem::path(GULBORIN_SOURCE_DIR) / "src";
  std::vector<std::filesystem::path> sources;
  for (const char* folder : {"shell", "play", "invaders", "glyphs"}) {
    ASSERT_TRUE(std::filesystem::is_directory(src / folder)) << (src / folder);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src / folder)) {
      if (entry.is_regular_file()) sources.push_back(entry.path());
    }
  }
  for (const char* file : {"gulborin.h", "gulborin.cpp", "game_state.h", "sequence.h"}) {
    ASSERT_TRUE(std::filesystem::is_regular_file(src / file)) << (src / file);
    sources.push_back(src / file);
  }
  for (const std::filesystem::path& path : sources) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    for (const std::string& include : ForbiddenIncludes(text.str())) {
      ADD_FAILURE() << std::filesystem::relative(path, src).string() << " includes " << include;
    }
  }
}

}  // namespace
}  // namespace gulborin
