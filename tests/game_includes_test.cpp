// The game talks to the machine only through the console: no game source includes a host's
// code or SDL, so that every host can run the same game unchanged.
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

// Whether an included path is a host's code or SDL's.
bool IsHostPath(const std::string& path) {
  static const char* const kHosts[] = {"window", "terminal",  "headless",
                                       "audio",  "real_time", "input"};
  for (const char* host : kHosts) {
    const std::string folder = std::string("console/") + host + "/";
    const size_t at = path.find(folder);
    if (at != std::string::npos && (at == 0 || path[at - 1] == '/')) return true;
  }
  const size_t sdl = path.find("SDL");
  return sdl != std::string::npos && (sdl == 0 || path[sdl - 1] == '/');
}

// The included paths of a source's text that belong to a host or to SDL. (No std::regex:
// GCC 12 warns inside <regex> under the sanitizers, and CI builds with -Werror.)
std::vector<std::string> HostIncludes(const std::string& text) {
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::string path = IncludedPath(line);
    if (!path.empty() && IsHostPath(path)) found.push_back(path);
  }
  return found;
}

TEST(GameIncludes, TheCheckTellsHostAndSdlIncludesFromTheConsoles) {
  const struct {
    const char* text;
    std::vector<std::string> found;
  } cases[] = {
      {"#include \"console/console.h\"\n#include <string>\n", {}},
      {"#include \"console/shift_jis.h\"\n#include \"play/cannon.h\"\n", {}},
      {"#include \"console/window/window_host.h\"\n", {"console/window/window_host.h"}},
      {"  #  include \"../console/terminal/key_decoder.h\"\n",
       {"../console/terminal/key_decoder.h"}},
      {"#include \"console/headless/headless_host.h\"\n#include \"console/audio/beeper.h\"\n",
       {"console/headless/headless_host.h", "console/audio/beeper.h"}},
      {"#include \"console/real_time/pace.h\"\n#include \"console/input/input_event.h\"\n",
       {"console/real_time/pace.h", "console/input/input_event.h"}},
      {"#include <SDL.h>\n#include <SDL2/SDL_audio.h>\n", {"SDL.h", "SDL2/SDL_audio.h"}},
      {"// #include \"console/window/window_host.h\" is not an include\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(HostIncludes(c.text), c.found) << c.text;
}

TEST(GameIncludes, NoGameSourceIncludesHostCodeOrSdl) {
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
    for (const std::string& include : HostIncludes(text.str())) {
      ADD_FAILURE() << std::filesystem::relative(path, src).string() << " includes " << include;
    }
  }
}

}  // namespace
}  // namespace gulborin
