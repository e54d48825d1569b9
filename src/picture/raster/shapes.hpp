#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/raster/canvas.hpp"

namespace loopcheck {

// Pixel (c, r) covers the unit square [c, c+1) x [r, r+1) and shapes are placed on pixel centres
// (c + 0.5, r + 0.5). Both shapes are anti-aliased by the exact area they cover in each pixel and
// touch only pixels of the canvas band.

// Rows [top, top + height) of a picture `width` pixels wide, to walk shapes over without a canvas.
struct RowBand {
  int width, top, height;
};

// Receives what trace_segment walks.
class SegmentSink {
 public:
  // Columns [begin, end) of a row, column begin + i covered by cover[i] in 4096ths, 0 to whole.
  virtual void rims(int row, int begin, int end, const std::uint16_t* cover) = 0;
  // Columns [begin, end) of a row, covered in full.
  virtual void run(int row, int begin, int end) = 0;
  // Whether to walk rows [first_row, end_row), in which the band lies within columns
  // [first_column, end_column); asked for groups of rows aligned to multiples of OpenPixels::kTile.
  virtual bool wants(int /*first_row*/, int /*end_row*/, int /*first_column*/, int /*end_column*/) {
    return true;
  }
  // Whether to walk columns [begin, end) of a row, asked before they are worked out.
  virtual bool wants_row(int /*row*/, int /*begin*/, int /*end*/) { return true; }

 protected:
  ~SegmentSink() = default;
};

// Tells `sink`, row by row, the pixels of `bounds` that a band `width` pixels wide covers, with the
// area covered: the band is centred on the segment between the centres of `from` and `to`, its
// ends cut square at those centres, so a zero-length segment covers nothing.
void trace_segment(const RowBand& bounds, Pixel from, Pixel to, double width, SegmentSink& sink);
// The same into the edge layer.
class EdgeLayer;
void trace_segment(const RowBand& bounds, Pixel from, Pixel to, double width, EdgeLayer& sink);

// The area of the pixel square [x0, x0 + 1) x [y0, y0 + 1) that a disc of `radius` around (0, 0)
// covers, or 0 when the square lies outside it.
double disc_pixel_coverage(double x0, double y0, double radius);

// A disc's coverage, worked out once by disc_pixel_coverage to be drawn at many pixel centres.
// Very large discs are not tabled: for_each_row tells nothing of them.
class Disc {
 public:
  explicit Disc(double radius);
  // Calls visit(row, first_column, cover, count) for each row of [top, end) the disc at `centre`
  // reaches, cover[i] being that of column first_column + i (maybe off the picture), in 4096ths.
  template <class Visit>
  void for_each_row(Pixel centre, long long top, long long end, Visit&& visit) const {
    // The rows lie one per dy around the centre, each reaching as far left as right.
    const auto rows = static_cast<long long>(starts_.size()) - 1;
    const long long first_y = static_cast<long long>(centre.row) - rows / 2;
    for (long long y = std::max(top, first_y); y < std::min(end, first_y + rows); ++y) {
      const auto i = static_cast<std::size_t>(y - first_y);
      const auto count = static_cast<int>(starts_[i + 1] - starts_[i]);
      visit(static_cast<int>(y), centre.column - count / 2, &covers_[starts_[i]], count);
    }
  }

 private:
  std::vector<std::uint16_t> covers_;      // the cover of every touched pixel, row by row
  std::vector<std::size_t> starts_ = {0};  // where each row's covers start, and the last's end
};

}  // namespace loopcheck
