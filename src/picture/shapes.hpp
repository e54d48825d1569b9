#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "picture/canvas.hpp"

namespace loopcheck {

// Pixel (c, r) covers the unit square [c, c+1) x [r, r+1) and shapes are placed on pixel centres
// (c + 0.5, r + 0.5). Both shapes are anti-aliased by the exact area they cover in each pixel and
// touch only pixels of the canvas band.

// A band `width` pixels wide centred on the segment between the centres of `from` and `to`, with
// square-cut ends that stop at the centres; a zero-length segment draws nothing.
void draw_segment(Canvas& canvas, Pixel from, Pixel to, double width, Rgb colour);

// Receives what trace_segment walks.
class SegmentSink {
 public:
  // A pixel the band covers in part, by `coverage` in [0, 1].
  virtual void rim(int row, int column, double coverage) = 0;
  // Columns [begin, end) of a row, covered in full.
  virtual void run(int row, int begin, int end) = 0;

 protected:
  ~SegmentSink() = default;
};

// Walks the pixels draw_segment draws for the same band on `bounds`, row by row, telling `sink`
// each one with the coverage draw_segment gives it; only pixels inside the band are told.
void trace_segment(const Canvas& bounds, Pixel from, Pixel to, double width, SegmentSink& sink);

// A filled disc of `radius` pixels around the centre of `centre`.
void fill_circle(Canvas& canvas, Pixel centre, double radius, Rgb colour);

// A disc of one radius whose coverage is worked out once, to be drawn at many pixel centres with
// the same result as fill_circle. Very large discs are drawn by fill_circle itself.
class Disc {
 public:
  explicit Disc(double radius);
  void draw(Canvas& canvas, Pixel centre, Rgb colour) const;
  // The pixels draw may change around `centre`, for discs small enough to be tabled.
  std::optional<PixelBox> footprint(Pixel centre) const;
  // The columns [first, end), relative to the centre, that draw may change in the row `dy` below
  // the centre; false where it changes none, or where the disc is too large to be tabled.
  bool row_reach(int dy, int& first, int& end) const;
  // The same for the columns draw sets outright, whatever was there.
  bool row_cover(int dy, int& first, int& end) const;

 private:
  // One row of the disc: the columns it touches, those it covers fully, and where its coverage
  // values start in rim_.
  struct Row {
    int dy;
    int first;
    int full_begin;
    int full_end;
    std::size_t rim_start;
  };
  // The row `dy` below the centre, or null where the disc reaches no pixel (or is not tabled).
  const Row* find_row(int dy) const;
  // Where `row`'s coverage values end in rim_.
  std::size_t rim_end(const Row& row) const;

  double radius_;
  bool tabled_ = false;
  std::vector<Row> rows_;
  std::vector<float> rim_;  // the coverage of every touched pixel, row by row
};

}  // namespace loopcheck
