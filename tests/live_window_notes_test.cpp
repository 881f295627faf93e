// SPDX-License-Identifier: GPL-2.0-or-later
// What the window tells on its screen: F12's picture saved, or why not, in a note where the
// other notes show.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "console/formats/picture.h"
#include "xvfb_fixture.h"

namespace gulborin {
namespace {

namespace fs = std::filesystem;
using live::Slurp;

using WindowFrontEnd = xvfb::WindowTest;

// The white edge of a note of `letters` letters at scale 1 (8 dots a letter, a cell round
// them), centred across 640 dots, a third of the way down 400: its left and right columns
// are white where the title beneath is black.
bool NoteEdgeAt(const std::vector<uint8_t>& rgb, int letters) {
  const int w = (letters + 2) * 8;
  const int x0 = (640 - w) / 2;
  const int y0 = 400 / 3 - 16;
  const auto white = [&](int x, int y) {
    const size_t i = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 3;
    return rgb[i] == kPalette[7].r && rgb[i + 1] == kPalette[7].g && rgb[i + 2] == kPalette[7].b;
  };
  const auto blue = [&](int x, int y) {
    const size_t i = (static_cast<size_t>(y) * 640 + static_cast<size_t>(x)) * 3;
    return rgb[i] == kPalette[1].r && rgb[i + 1] == kPalette[1].g && rgb[i + 2] == kPalette[1].b;
  };
  for (int y = y0; y < y0 + 32; ++y) {
    if (!white(x0, y) || !white(x0 + w - 1, y)) return false;
  }
  return blue(x0 + 1, y0 + 1) && blue(x0 + w - 2, y0 + 30) && !blue(x0 - 1, y0 + 16) &&
         !blue(x0 + w, y0 + 16);
}

TEST_F(WindowFrontEnd, F12TellsOnTheScreenWhetherThePictureWasSaved) {
  struct Case {
    const char* name;
    bool data_is_a_file;  // the screenshots' folder cannot be made
    int letters;          // of the note
    const char* told;     // the start of the line on stderr
  };
  const Case cases[] = {
      // "SAVED gulborin-YYYYMMDD-HHMMSS.png"
      {"saved", false, 34, "gulborin: screenshot "},
      // "NOT SAVED: CANNOT CREATE screenshots"
      {"refused", true, 36, "gulborin: cannot create "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    xvfb::WindowRun run(std::string("note-") + c.name);
    ASSERT_TRUE(run.ServerUp());
    std::ofstream(run.Dir() / "A" / "INV.SPD") << " 1        ";  // a quick title
    const fs::path data = run.Dir() / "data";
    if (c.data_is_a_file) std::ofstream(data) << "not a folder\n";
    run.Start({{}, {"XDG_DATA_HOME=" + data.string()}});
    ASSERT_TRUE(run.WaitFor("the title", xvfb::TitleWritten) &&
                run.FocusWindow())
        << run.Diagnostics();
    // The note stays three seconds: a machine too loaded to take the picture within them
    // is given another press.
    bool seen = false;
    for (int attempt = 0; attempt < 3 && !seen; ++attempt) {
      const size_t told = live::Lines(Slurp(run.Dir() / "stderr.txt")).size();
      ASSERT_TRUE(run.Key("F12")) << run.Diagnostics();
      ASSERT_TRUE(run.WaitUntil("the screenshot's line", [&] {
        return live::Lines(Slurp(run.Dir() / "stderr.txt")).size() > told;
      }));
      ASSERT_TRUE(run.Capture("note.png"));
      const std::vector<uint8_t> rgb = xvfb::ReadRgb(run.Dir() / "note.png");
      ASSERT_EQ(rgb.size(), 640u * 400u * 3u);
      seen = NoteEdgeAt(rgb, c.letters);
    }
    EXPECT_TRUE(seen) << "no note of " << c.letters << " letters; see " << run.Dir() / "note.png";
    EXPECT_EQ(run.Terminate(), 0);
    const std::vector<std::string> err = live::Lines(Slurp(run.Dir() / "stderr.txt"));
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.front().rfind(c.told, 0), 0u) << err.front();
    const bool saved = fs::is_directory(data / "gulborin" / "screenshots") &&
                       !fs::is_empty(data / "gulborin" / "screenshots");
    EXPECT_EQ(saved, !c.data_is_a_file);
  }
}

}  // namespace
}  // namespace gulborin
