// SPDX-License-Identifier: GPL-2.0-or-later
// The CRT look's dimmed gaps: half of every line of dots at half brightness, the same share
// for every line at any height, none where a line has no room for a gap; and the window's
// sharp scaling dims its rows by them.
#include "console/window/scanlines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "console/window/sharp_scale.h"

namespace gulborin {
namespace {

TEST(Scanlines, WholeMultiplesDimTheLowerHalfOfEachLine) {
  struct Case {
    int rows;
    std::vector<uint16_t> block;  // the shades of the first line's rows, every line alike
  };
  const std::vector<Case> cases = {
      {400, {1024}},                  // scale 1: no room for a gap
      {800, {1024, 512}},             // scale 2: every other row
      {1200, {1024, 768, 512}},       // the middle row half in the gap
      {1600, {1024, 1024, 512, 512}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    const std::vector<uint16_t> shades = ScanlineShades(c.rows);
    ASSERT_EQ(shades.size(), static_cast<size_t>(c.rows));
    const size_t n = c.block.size();
    for (size_t y = 0; y < shades.size(); ++y) {
      ASSERT_EQ(shades[y], c.block[y % n]) << "row " << y;
    }
  }
}

// Between whole multiples a row may take part of a gap and part of a line's bright half:
// its shade is the share of it in gaps, as sampling the row finely finds it. So the gap is
// half of every line of dots, wherever the line falls among the rows, and no line comes out
// thicker or darker than the next.
TEST(Scanlines, EachRowIsDimmedByTheShareOfItInAGap) {
  for (const int rows : {600, 731, 768, 960, 1080, 1329, 2160}) {
    SCOPED_TRACE(rows);
    const std::vector<uint16_t> shades = ScanlineShades(rows);
    ASSERT_EQ(shades.size(), static_cast<size_t>(rows));
    constexpr int kSamples = 4096;
    int worst = 0;
    double dimmed = 0;
    for (int y = 0; y < rows; ++y) {
      int in_gap = 0;
      for (int s = 0; s < kSamples; ++s) {
        const double line = (y + (s + 0.5) / kSamples) * kPlaneHeight / rows;
        in_gap += line - static_cast<int>(line) >= 0.5;
      }
      const double want = kFullBright - (kFullBright - kGapBright) * in_gap / double{kSamples};
      worst = std::max(worst, static_cast<int>(std::lround(std::abs(shades[y] - want))));
      dimmed += kFullBright - shades[static_cast<size_t>(y)];
    }
    EXPECT_LE(worst, 1);
    // Over the frame: half of the rows' worth at half brightness.
    EXPECT_NEAR(dimmed / rows, (kFullBright - kGapBright) / 2.0, 1.0);
  }
  EXPECT_EQ(ScanlineShades(599), std::vector<uint16_t>(599, kFullBright));
  EXPECT_TRUE(ScanlineShades(0).empty());
}

TEST(Scanlines, ShadedKeepsTheHueAndTheAlpha) {
  EXPECT_EQ(Shaded(0xFFFFFFFFu, kFullBright), 0xFFFFFFFFu);
  EXPECT_EQ(Shaded(0xFFFFFFFFu, kGapBright), 0xFF808080u);
  EXPECT_EQ(Shaded(0xFF00FF00u, kGapBright), 0xFF008000u);
  EXPECT_EQ(Shaded(0xFF402010u, 768), 0xFF30180Cu);
}

// The sharp scaling with the look: each row the plain one at its row's brightness.
TEST(Scanlines, SharpScalingDimsEachRowByItsShade) {
  std::mt19937 random(3);
  Picture picture(static_cast<size_t>(kPlaneWidth) * kPlaneHeight);
  for (uint8_t& dot : picture) dot = static_cast<uint8_t>(random() % 8);
  for (const Size size : std::vector<Size>{{1728, 1080}, {1280, 960}, {1228, 768}, {1280, 800}}) {
    SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
    SharpScaler plain(size);
    SharpScaler crt(size, true);
    std::vector<uint32_t> a(static_cast<size_t>(size.w) * size.h);
    std::vector<uint32_t> b(a.size());
    plain.Scale(picture, a.data(), size.w * 4);
    crt.Scale(picture, b.data(), size.w * 4);
    const std::vector<uint16_t> shades = ScanlineShades(size.h);
    int worst = 0;
    for (int y = 0; y < size.h; ++y) {
      for (int x = 0; x < size.w; ++x) {
        const size_t i = static_cast<size_t>(y) * size.w + x;
        const uint32_t want = Shaded(a[i], shades[static_cast<size_t>(y)]);
        ASSERT_EQ(b[i] >> 24, 0xFFu);
        for (int shift : {0, 8, 16}) {
          const int off = std::abs(static_cast<int>((b[i] >> shift) & 0xFF) -
                                   static_cast<int>((want >> shift) & 0xFF));
          worst = std::max(worst, off);
        }
      }
    }
    EXPECT_LE(worst, 1);
  }
}

}  // namespace
}  // namespace gulborin
