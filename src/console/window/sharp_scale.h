// SPDX-License-Identifier: GPL-2.0-or-later
// Sharp bilinear scaling of the 640x400 picture to any output size: every dot first becomes
// a whole n x m block (the largest whole factors that fit), and only the remainder is
// filtered linearly, so only the rows and columns at block edges blend. A one-dot stroke
// comes out with nearly the same weight wherever it lies, where nearest-neighbour makes
// some strokes a whole pixel thicker than others.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "console/machine/console.h"
#include "console/formats/picture.h"
#include "console/window/window_geometry.h"

namespace gulborin {

// A run of rows: first, first + 1, ..., first + count - 1.
struct RowSpan {
  int first = 0;
  int count = 0;
  bool operator==(const RowSpan&) const = default;
};

// 0xAARRGGBB, opaque, as SDL_PIXELFORMAT_ARGB8888 holds it.
uint32_t Argb(Rgb colour);

class SharpScaler {
 public:
  // Works out, once, which source dots and weights every output column and row takes;
  // with `scanlines`, the CRT look's brightness of every row too.
  explicit SharpScaler(Size output, bool scanlines = false);

  Size output() const { return output_; }
  bool scanlines() const { return scanlines_; }
  // The output rows whose pixels depend on source rows first..last (clamped to the
  // picture); empty when none do.
  RowSpan RowsOf(int first_row, int last_row) const;

  // Writes the output rows RowsOf(first_row, last_row) of the scaled picture, and no
  // others: `out` is the first of those rows, `pitch` the bytes from one row to the next
  // (at least output().w * 4). The picture holds kPlaneWidth * kPlaneHeight colour
  // numbers; each is taken modulo 8. Returns the rows written: none for a shorter picture.
  RowSpan Scale(const Picture& picture, uint32_t* out, int pitch, int first_row = 0,
                int last_row = kPlaneHeight - 1);

 private:
  // One output column's or row's two source dots, and the weight of the second in
  // 1/1024. A weight of 0 has both taps on the same dot.
  struct Tap {
    int16_t from = 0;
    int16_t to = 0;
    uint16_t weight = 0;
  };
  // One source row scaled across, its channels in 1/1024 steps in lanes of a word;
  // `packed` the same rounded to pixels, made when a whole output row is that source row.
  struct Across {
    int source_row = -1;
    std::vector<uint64_t> lanes;
    std::vector<uint32_t> packed;
    bool packed_valid = false;
  };

  static std::vector<Tap> Taps(int source, int prescale, int output);
  Across& AcrossFor(const Picture& picture, int source_row, int keep_row);
  const std::vector<uint32_t>& Packed(Across& across);

  Size output_;
  // The columns' taps apart, as the loop across a row reads them.
  std::vector<int32_t> column_from_, column_to_;
  std::vector<uint32_t> column_weight_;
  std::vector<Tap> rows_;
  bool scanlines_ = false;
  std::vector<uint16_t> row_bright_;  // each output row's, in 1/1024
  std::array<uint64_t, 8> lanes_{};
  std::array<Across, 2> across_;
};

}  // namespace gulborin
