// The game talks to the machine only through the console: no game source includes a host's
// code or SDL, so that every host can run the same game unchanged.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace gulborin {
namespace {

// The included paths of a source's text that belong to a host or to SDL.
std::vector<std::string> HostIncludes(const std::string& text) {
  static const std::regex kInclude(R"(^\s*#\s*include\s*[<"]([^>"]+)[>"])");
  static const std::regex kHost(
      R"((^|/)console/(window|terminal|headless|audio|real_time|input)/|(^|/)SDL)");
  std::vector<std::string> found;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (std::regex_search(line, match, kInclude) && std::regex_search(match[1].str(), kHost)) {
      found.push_back(match[1].str());
    }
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
