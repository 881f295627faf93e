// SPDX-License-Identifier: GPL-2.0-or-later
// The window's sharp bilinear scaling: against a per-pixel reference worked in doubles,
// exact at whole multiples, strokes of even weight in 4:3, and a changed band rewriting
// just the rows it reaches.
#include "console/window/sharp_scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace gulborin {
namespace {

using Pixels = std::vector<uint32_t>;

std::string Name(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

Picture Noise(unsigned seed) {
  std::mt19937 random(seed);
  Picture picture(static_cast<size_t>(kPlaneWidth) * kPlaneHeight);
  for (uint8_t& dot : picture) dot = static_cast<uint8_t>(random() % 8);
  return picture;
}

Pixels ScaleWhole(SharpScaler& scaler, const Picture& picture) {
  const Size out = scaler.output();
  Pixels frame(static_cast<size_t>(out.w) * out.h, 0);
  const RowSpan span = scaler.Scale(picture, frame.data(), out.w * 4);
  EXPECT_EQ(span, (RowSpan{0, out.h}));
  return frame;
}

// One axis of the reference: the output pixel's centre in the image enlarged by the whole
// factor, sampled between the two nearest enlarged dots.
struct Sample {
  int from, to;   // source dots
  double weight;  // of `to`
};
Sample ReferenceSample(int o, int output, int source) {
  const int factor = std::max(1, output / source);
  const int enlarged = source * factor;
  double u = (o + 0.5) * enlarged / output - 0.5;
  u = std::clamp(u, 0.0, enlarged - 1.0);
  const int left = static_cast<int>(std::floor(u));
  const int right = std::min(left + 1, enlarged - 1);
  return {left / factor, right / factor, u - left};
}

// The reference picture, pixel by pixel, channel by channel.
std::vector<double> ReferenceChannels(const Picture& picture, Size out) {
  std::vector<double> channels(static_cast<size_t>(out.w) * out.h * 3);
  std::vector<Sample> across(static_cast<size_t>(out.w));
  for (int x = 0; x < out.w; ++x) across[x] = ReferenceSample(x, out.w, kPlaneWidth);
  auto channel = [&](int sx, int sy, int c) {
    const Rgb rgb = kPalette[picture[static_cast<size_t>(sy) * kPlaneWidth + sx] & 7];
    return static_cast<double>(c == 0 ? rgb.r : c == 1 ? rgb.g : rgb.b);
  };
  for (int y = 0; y < out.h; ++y) {
    const Sample down = ReferenceSample(y, out.h, kPlaneHeight);
    for (int x = 0; x < out.w; ++x) {
      const Sample a = across[x];
      for (int c = 0; c < 3; ++c) {
        const double top =
            channel(a.from, down.from, c) * (1 - a.weight) + channel(a.to, down.from, c) * a.weight;
        const double bottom =
            channel(a.from, down.to, c) * (1 - a.weight) + channel(a.to, down.to, c) * a.weight;
        channels[(static_cast<size_t>(y) * out.w + x) * 3 + c] =
            top * (1 - down.weight) + bottom * down.weight;
      }
    }
  }
  return channels;
}

int Channel(uint32_t argb, int c) { return static_cast<int>(argb >> (16 - 8 * c) & 0xFF); }

TEST(SharpScale, MatchesTheReferenceWithinOneStep) {
  const Picture picture = Noise(7);
  const std::vector<Size> sizes = {{640, 480},  {1280, 960}, {1440, 1080}, {800, 600},
                                   {1001, 777}, {320, 240},  {1920, 1080}, {641, 401}};
  for (const Size size : sizes) {
    SCOPED_TRACE(Name(size));
    SharpScaler scaler(size);
    const Pixels frame = ScaleWhole(scaler, picture);
    const std::vector<double> reference = ReferenceChannels(picture, size);
    int worst = 0;
    size_t worst_at = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
      if ((frame[i] >> 24) != 0xFF) {
        ADD_FAILURE() << "pixel " << i << " not opaque";
        break;
      }
      for (int c = 0; c < 3; ++c) {
        const int off =
            static_cast<int>(std::abs(Channel(frame[i], c) - std::lround(reference[i * 3 + c])));
        if (off > worst) worst = off, worst_at = i;
      }
    }
    EXPECT_LE(worst, 1) << "at x " << worst_at % size.w << " y " << worst_at / size.w;
  }
}

TEST(SharpScale, WholeMultiplesAreNearestNeighbourExactly) {
  const Picture picture = Noise(11);
  for (const Size size : std::vector<Size>{{640, 400}, {1280, 800}, {1920, 1200}, {1280, 400}}) {
    SCOPED_TRACE(Name(size));
    SharpScaler scaler(size);
    const Pixels frame = ScaleWhole(scaler, picture);
    const int kx = size.w / kPlaneWidth;
    const int ky = size.h / kPlaneHeight;
    int wrong = 0;
    for (int y = 0; y < size.h; ++y) {
      for (int x = 0; x < size.w; ++x) {
        const uint8_t dot = picture[static_cast<size_t>(y / ky) * kPlaneWidth + x / kx];
        wrong += frame[static_cast<size_t>(y) * size.w + x] != Argb(kPalette[dot]);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// One white line a dot thick across black, and the red channel down (or across) the
// output through it: its weight (the channel's sum) and its extent.
struct Stroke {
  int weight = 0;
  int first = -1;
  int last = -1;
  std::vector<int> profile;
};
Stroke StrokeAt(SharpScaler& scaler, int dot, bool horizontal) {
  Picture picture(static_cast<size_t>(kPlaneWidth) * kPlaneHeight, 0);
  for (int i = 0; i < (horizontal ? kPlaneWidth : kPlaneHeight); ++i) {
    const int x = horizontal ? i : dot;
    const int y = horizontal ? dot : i;
    picture[static_cast<size_t>(y) * kPlaneWidth + x] = 7;
  }
  const Pixels frame = ScaleWhole(scaler, picture);
  const Size out = scaler.output();
  Stroke stroke;
  const int length = horizontal ? out.h : out.w;
  for (int i = 0; i < length; ++i) {
    // Through the middle of the frame, away from its edges.
    const size_t at = horizontal ? static_cast<size_t>(i) * out.w + out.w / 2
                                 : static_cast<size_t>(out.h / 2) * out.w + i;
    const int value = Channel(frame[at], 0);
    if (value == 0) continue;
    if (stroke.first < 0) stroke.first = i;
    stroke.last = i;
    stroke.weight += value;
  }
  for (int i = stroke.first; i >= 0 && i <= stroke.last; ++i) {
    const size_t at = horizontal ? static_cast<size_t>(i) * out.w + out.w / 2
                                 : static_cast<size_t>(out.h / 2) * out.w + i;
    stroke.profile.push_back(Channel(frame[at], 0));
  }
  return stroke;
}

TEST(SharpScale, StrokesKeepOneWeightWhereverTheyLieIn4To3) {
  struct Case {
    Size size;
    bool horizontal;
    int widest;  // output pixels a stroke may touch
  };
  // 4:3 stretches rows by 1.2 after the whole factor; 1440 wide stretches columns by 1.125.
  const std::vector<Case> cases = {
      {{640, 480}, true, 3},    {{1280, 960}, true, 4},  {{1440, 1080}, true, 4},
      {{1440, 1080}, false, 4}, {{1920, 1440}, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.size) + (c.horizontal ? " rows" : " columns"));
    SharpScaler scaler(c.size);
    const double stretch = c.horizontal ? static_cast<double>(c.size.h) / kPlaneHeight
                                        : static_cast<double>(c.size.w) / kPlaneWidth;
    // Ten neighbouring lines cover every phase of the stretch, twice.
    const int middle = (c.horizontal ? kPlaneHeight : kPlaneWidth) / 2;
    for (int dot = middle; dot < middle + 10; ++dot) {
      SCOPED_TRACE("line at " + std::to_string(dot));
      const Stroke stroke = StrokeAt(scaler, dot, c.horizontal);
      // The light of one dot's width spread over `stretch` pixels, whatever the phase, to
      // within a sixth of a dot; nearest-neighbour would be a whole pixel heavier at some
      // phases than at others.
      EXPECT_NEAR(stroke.weight, 255 * stretch, 40);
      EXPECT_LE(stroke.last - stroke.first + 1, c.widest);
      // Never a gap or a bump: rising to the core, falling off after it; once the whole
      // factor is 2 or more the core is a pixel at full light.
      ASSERT_FALSE(stroke.profile.empty());
      const auto peak = std::max_element(stroke.profile.begin(), stroke.profile.end());
      EXPECT_TRUE(std::is_sorted(stroke.profile.begin(), peak + 1));
      EXPECT_TRUE(std::is_sorted(peak, stroke.profile.end(), std::greater<int>()));
      if (stretch >= 2) {
        EXPECT_EQ(*peak, 255);
      }
    }
  }
}

TEST(SharpScale, WholeFactorAxesKeepTheSameStrokeEverywhere) {
  // 1280x960: columns are exactly doubled, so every vertical line is the same two pixels.
  SharpScaler scaler({1280, 960});
  for (int dot = 300; dot < 310; ++dot) {
    SCOPED_TRACE("line at " + std::to_string(dot));
    const Stroke stroke = StrokeAt(scaler, dot, false);
    EXPECT_EQ(stroke.first, dot * 2);
    EXPECT_EQ(stroke.profile, (std::vector<int>{255, 255}));
  }
}

// The output rows whose reference samples take a source row of first..last with some
// weight.
std::vector<bool> ReferenceRowsReached(Size out, int first, int last) {
  std::vector<bool> reached(static_cast<size_t>(out.h));
  for (int y = 0; y < out.h; ++y) {
    const Sample s = ReferenceSample(y, out.h, kPlaneHeight);
    const bool from = s.from >= first && s.from <= last && s.weight < 1;
    const bool to = s.to >= first && s.to <= last && s.weight > 0;
    reached[y] = from || to;
  }
  return reached;
}

TEST(SharpScale, ABandRewritesOnlyTheRowsItReaches) {
  struct Case {
    Size size;
    int first, last;
  };
  const std::vector<Case> cases = {
      {{1440, 1080}, 100, 115}, {{1280, 960}, 0, 15},  {{1280, 960}, 384, 399},
      {{640, 480}, 201, 201},   {{1001, 777}, 37, 52}, {{1280, 800}, 50, 50},
      {{320, 240}, 10, 12},     {{1440, 1080}, -5, 3}, {{1440, 1080}, 395, 420},
      {{1280, 960}, 399, 399},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Name(c.size) + " rows " + std::to_string(c.first) + ".." + std::to_string(c.last));
    SharpScaler scaler(c.size);
    const Picture before = Noise(3);
    Picture after = before;
    const Picture changed = Noise(4);
    const size_t from = static_cast<size_t>(std::max(c.first, 0)) * kPlaneWidth;
    const size_t to = static_cast<size_t>(std::min(c.last, kPlaneHeight - 1) + 1) * kPlaneWidth;
    std::copy(changed.begin() + from, changed.begin() + to, after.begin() + from);

    const Pixels new_frame = ScaleWhole(scaler, after);
    const Pixels old_frame = ScaleWhole(scaler, before);  // the last the scaler saw, as in the host
    const RowSpan span = scaler.RowsOf(c.first, c.last);
    ASSERT_GT(span.count, 0);
    const std::vector<bool> reached = ReferenceRowsReached(c.size, c.first, c.last);
    const size_t w = static_cast<size_t>(c.size.w);
    for (int y = 0; y < c.size.h; ++y) {
      const bool in_span = y >= span.first && y < span.first + span.count;
      const bool differs = !std::equal(old_frame.begin() + y * w, old_frame.begin() + (y + 1) * w,
                                       new_frame.begin() + y * w);
      // Every row the change shows in is rewritten, and none the band cannot reach.
      EXPECT_TRUE(!differs || in_span) << "row " << y << " changed outside the span";
      EXPECT_TRUE(!in_span || reached[y]) << "row " << y << " rewritten without cause";
    }

    // What the host does: the old frame, the band written over its rows, is the new frame.
    Pixels frame = old_frame;
    const RowSpan written =
        scaler.Scale(after, frame.data() + span.first * w, c.size.w * 4, c.first, c.last);
    EXPECT_EQ(written, span);
    EXPECT_EQ(frame, new_frame);
  }
}

TEST(SharpScale, NothingToWriteWritesNothing) {
  const Picture picture = Noise(5);
  SharpScaler scaler({1280, 960});
  Pixels frame(1280 * 960, 0x12345678);
  EXPECT_EQ(scaler.Scale(picture, frame.data(), 1280 * 4, 10, 9), RowSpan{});
  EXPECT_EQ(scaler.Scale(picture, frame.data(), 1280 * 4, 400, 500), RowSpan{});
  EXPECT_EQ(scaler.Scale(Picture(100), frame.data(), 1280 * 4), RowSpan{});  // short picture
  EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](uint32_t p) { return p == 0x12345678; }));

  SharpScaler empty({0, 0});  // a minimised window
  EXPECT_EQ(empty.Scale(picture, nullptr, 0), RowSpan{});
}

TEST(SharpScale, WritesEachRowAtItsPitch) {
  // A texture's rows may be longer than the picture's: the gap between them stays as it was.
  const Picture picture = Noise(9);
  SharpScaler scaler({800, 600});
  const Pixels packed = ScaleWhole(scaler, picture);
  constexpr int kPitchPixels = 832;
  Pixels padded(static_cast<size_t>(kPitchPixels) * 600, 0xDEADBEEF);
  scaler.Scale(picture, padded.data(), kPitchPixels * 4);
  for (int y = 0; y < 600; ++y) {
    const auto row = padded.begin() + y * kPitchPixels;
    ASSERT_TRUE(std::equal(row, row + 800, packed.begin() + y * 800)) << "row " << y;
    ASSERT_TRUE(
        std::all_of(row + 800, row + kPitchPixels, [](uint32_t p) { return p == 0xDEADBEEF; }))
        << "row " << y;
  }
}

}  // namespace
}  // namespace gulborin
