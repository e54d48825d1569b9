#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture/raster/canvas.hpp"
#include "picture/raster/open_pixels.hpp"

namespace loopcheck {

// Pixel (c, r) covers the unit square [c, c+1) x [r, r+1) and shapes are placed on pixel centres
// (c + 0.5, r + 0.5). Both shapes are anti-aliased by the exact area they cover in each pixel and
// touch only pixels of the canvas band.

// Rows [top, top + height) of a picture `width` pixels wide, to walk shapes over without a canvas.
struct RowBand {
  int width, top, height;
};

namespace shape_detail {

struct Point {
  double x, y;
};

// One side of the segment's rectangle: points with gx * x + gy * y + offset >= 0 are inside.
struct HalfPlane {
  double gx, gy, offset;
  double at(double x, double y) const { return gx * x + gy * y + offset; }
};

// A unit square clipped by up to four half-planes has at most eight corners.
struct Polygon {
  std::array<Point, 8> corners;
  std::size_t size = 0;
};

// Keeps the part of `polygon` where `value_at_origin + gx * x + gy * y >= 0`.
inline Polygon clip(const Polygon& polygon, double value_at_origin, double gx, double gy) {
  Polygon out;
  for (std::size_t i = 0; i < polygon.size; ++i) {
    const Point p = polygon.corners[i];
    const Point q = polygon.corners[(i + 1) % polygon.size];
    const double fp = value_at_origin + gx * p.x + gy * p.y;
    const double fq = value_at_origin + gx * q.x + gy * q.y;
    if (fp >= 0) out.corners[out.size++] = p;
    if ((fp >= 0) != (fq >= 0)) {
      const double t = fp / (fp - fq);
      out.corners[out.size++] = {p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t};
    }
  }
  return out;
}

// The area of the unit square centred on the origin where value + gx * x + gy * y >= 0, for a
// unit gradient: gx * x + gy * y is spread over the square as a trapezoid, so the area is linear
// in the middle and quadratic toward both ends, by a = max(|gx|, |gy|) and b = min(|gx|, |gy|).
struct SquareCut {
  double a, b;
  double flat_end;       // (a - b) / 2: up to here the area changes linearly
  double reach;          // (a + b) / 2: from here on the line misses the square
  double over_a;         // 1 / a
  double over_twice_ab;  // 1 / (2 a b), unused where b is 0

  SquareCut(double gx, double gy)
      : a(std::max(std::abs(gx), std::abs(gy))),
        b(std::min(std::abs(gx), std::abs(gy))),
        flat_end((a - b) / 2),
        reach((a + b) / 2),
        over_a(1 / a),
        over_twice_ab(b > 0 ? 1 / (2 * a * b) : 0) {}

  // The area is 1/2 + value / a, less the corner beyond the line where it passes within b / 2
  // of the square's corner, (|value| - flat_end)^2 / (2 a b): one formula, with no branch.
  double area(double value) const {
    const double clamped = std::clamp(value, -reach, reach);
    const double past_flat = std::abs(clamped) - flat_end;
    const double corner = (past_flat + std::abs(past_flat)) * 0.5;  // past_flat, or 0 below it
    return 0.5 + clamped * over_a - std::copysign(corner * corner * over_twice_ab, clamped);
  }
};

// The area of pixel (column, row) inside the segment's rectangle `sides`. Only rows by a segment's
// ends need it: out of line, it leaves the walk's loop lean.
[[gnu::noinline]] inline double rim_coverage(const std::array<HalfPlane, 4>& sides,
                                             const SquareCut& cut, int column, int row) {
  std::array<double, 4> values{};
  int cutting = 0;
  std::size_t last_cut = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    values[i] = sides[i].at(column + 0.5, row + 0.5);
    if (values[i] <= -cut.reach) return 0;
    if (values[i] < cut.reach) {
      ++cutting;
      last_cut = i;
    }
  }
  // Along the long sides one side cuts at a time, which has a closed form.
  if (cutting < 2) return cutting == 0 ? 1 : cut.area(values[last_cut]);
  Polygon piece{{{{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}}, 4};
  for (std::size_t i = 0; i < 4 && piece.size > 0; ++i) {
    if (values[i] < cut.reach) piece = clip(piece, values[i], sides[i].gx, sides[i].gy);
  }
  double twice = 0;  // the shoelace formula
  for (std::size_t i = 0; i < piece.size; ++i) {
    const Point p = piece.corners[i];
    const Point q = piece.corners[(i + 1) % piece.size];
    twice += p.x * q.y - q.x * p.y;
  }
  return std::abs(twice) / 2;
}

}  // namespace shape_detail

// Tells `sink`, row by row, the pixels of `canvas` that a band `width` pixels wide covers, with the
// area covered: the band is centred on the segment between the centres of `from` and `to`, its
// ends cut square at those centres, so a zero-length segment covers nothing. The sink is asked
// wants(first_row, end_row, first_column, end_column) for each group of rows aligned to
// multiples of OpenPixels::kTile, in which the band lies within those columns, and
// wants_row(row, begin, end) before a row's columns are worked out, and told rims(row, begin, end,
// cover), column begin + i covered by cover[i] in 4096ths, and run(row, begin, end), covered whole.
template <class Sink>
void trace_segment(const RowBand& canvas, Pixel from, Pixel to, double width, Sink& sink) {
  using namespace shape_detail;
  if (!(width > 0) || canvas.width == 0 || canvas.height == 0) return;
  const Point a{from.column + 0.5, from.row + 0.5};
  const Point b{to.column + 0.5, to.row + 0.5};
  const double length = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
  if (length == 0) return;
  const double ux = (b.x - a.x) / length;  // along the segment
  const double uy = (b.y - a.y) / length;
  const double nx = -uy;  // across it
  const double ny = ux;
  const double half = width / 2;
  const double along_a = ux * a.x + uy * a.y;
  const double across_a = nx * a.x + ny * a.y;
  const std::array<HalfPlane, 4> sides = {{
      {ux, uy, -along_a},
      {-ux, -uy, length + along_a},
      {nx, ny, half - across_a},
      {-nx, -ny, half + across_a},
  }};
  // In double, so that shapes far off the canvas neither overflow nor loop over empty rows.
  const double top =
      std::max<double>(canvas.top, std::floor(std::min(a.y, b.y) - std::abs(ny) * half));
  const double bottom = std::min(static_cast<double>(canvas.top) + canvas.height,
                                 std::ceil(std::max(a.y, b.y) + std::abs(ny) * half));
  if (!(top < bottom)) return;
  const auto first_row = static_cast<int>(top);
  const auto last_row = static_cast<int>(bottom);
  // How far a side's value can differ between a pixel's centre and its corners, the same for all
  // four sides.
  const SquareCut cut(ux, uy);
  const double reach = cut.reach;
  // Along a row each side's value is linear in the column, so the pixels covered in full (centre
  // `reach` inside every side) form one run and those touched (not `reach` outside any) another:
  // a side with gx > 0 starts them after the column where its value passes the margin, one with
  // gx < 0 ends them there, that column being linear in y.
  struct Line {
    double at_zero, slope;
    double at(double y) const { return at_zero + slope * y; }
  };
  std::array<Line, 4> touch{};
  std::array<Line, 4> whole{};
  for (std::size_t i = 0; i < 4; ++i) {
    const HalfPlane& side = sides[i];
    if (side.gx == 0) continue;
    touch[i] = {(-reach - side.offset) / side.gx - 0.5, -side.gy / side.gx};
    whole[i] = {(reach - side.offset) / side.gx - 0.5, -side.gy / side.gx};
  }
  // The column holding x, clamped to a few columns off the canvas, where truncation is the floor.
  const double widest = canvas.width + 4.0;
  const auto column_of = [widest](double x) {
    return static_cast<int>(std::clamp(x, -4.0, widest) + 4.0) - 4;
  };
  // The sides bounding a row on the left and right: the long ones, or the ends of a horizontal
  // segment.
  const std::size_t left_side = nx > 0 ? 2 : nx < 0 ? 3 : ux > 0 ? 0 : 1;
  const std::size_t right_side = left_side ^ 1;
  // A row whose centre y lies within `clear` of mid_y has its pixels `reach` inside both ends,
  // with a margin for rounding: its pixels between the long sides lie within half + reach of the
  // line, so their place along it is (y - a.y) / uy give or take |ny| (half + reach) / |uy|.
  const double mid_y = (a.y + b.y) / 2;
  const double clear = std::abs(uy) * (length / 2 - reach - 1e-6) - std::abs(ny) * (half + reach);
  // Away from the ends a row is a rim cut by the left side, a run and a rim cut by the right side,
  // each rim `rim` columns wide (pixels of it that lie inside work out to full coverage), so every
  // row does the same work. That holds where no pixel is cut by both long sides and a rim fits a
  // chunk; other rows find their run and rims from all four sides.
  constexpr int kChunk = 64;
  std::array<std::uint16_t, kChunk> covers{};
  const double rim_width = 2 * reach / std::abs(nx);  // unbounded where the segment is horizontal
  const bool rimmed = width > 2 * reach + 1e-9 && rim_width < kChunk;
  const int rim = rimmed ? static_cast<int>(rim_width) + 1 : 0;
  for (int row = first_row; row < last_row; ++row) {
    // Rows are offered in groups aligned to multiples of kTile, between the sides' crossings.
    if (row == first_row || row % OpenPixels::kTile == 0) {
      const int group_end = std::min(last_row, (row / OpenPixels::kTile + 1) * OpenPixels::kTile);
      const double left = std::min(touch[left_side].at(row), touch[left_side].at(group_end));
      const double right = std::max(touch[right_side].at(row), touch[right_side].at(group_end));
      if (!sink.wants(row, group_end, column_of(left) - 1, column_of(right) + 4)) {
        row = group_end - 1;
        continue;
      }
    }
    const double y = row + 0.5;
    const int begin = column_of(touch[left_side].at(y)) + 1;
    const int end = column_of(touch[right_side].at(y)) + 1;
    const bool along = rimmed && end - begin >= 2 * rim && std::abs(y - mid_y) <= clear;
    int first = std::max(0, begin);
    int last = std::min(canvas.width, end);
    int run_from = along ? begin + rim : 0;
    int run_to = along ? end - rim : canvas.width;
    if (!along) {
      for (std::size_t i = 0; i < 4; ++i) {
        const HalfPlane& side = sides[i];
        if (side.gx > 0) {
          first = std::max(first, column_of(touch[i].at(y)) + 1);
          run_from = std::max(run_from, column_of(whole[i].at(y)) + 1);
        } else if (side.gx < 0) {
          last = std::min(last, column_of(touch[i].at(y)) + 1);
          run_to = std::min(run_to, column_of(whole[i].at(y)) + 1);
        } else {
          const double value = side.gy * y + side.offset;
          if (value <= -reach) last = 0;
          if (value < reach) run_to = 0;
        }
      }
    }
    if (first >= last || !sink.wants_row(row, first, last)) continue;
    run_from = std::clamp(run_from, first, last);
    run_to = std::clamp(run_to, run_from, last);
    // The covers of columns [from_column, to_column), column c's at covers[c - base]; away from
    // the ends, from the distance of the centre to the segment's line, which grows by nx a column.
    const auto fill = [&](int from_column, int to_column, int base) {
      if (!along) {
        for (int column = from_column; column < to_column; ++column) {
          covers[static_cast<std::size_t>(column - base)] =
              cover_of_area(rim_coverage(sides, cut, column, row));
        }
        return;
      }
      double across = nx * (from_column + 0.5) + (ny * y - across_a);
      for (int column = from_column; column < to_column; ++column, across += nx) {
        covers[static_cast<std::size_t>(column - base)] =
            static_cast<std::uint16_t>(cut.area(half - std::abs(across)) * kWholeCover + 0.5);
      }
    };
    // The row as one span where it fits a chunk, else rims a chunk at a time around its run.
    if (last - first <= kChunk) {
      fill(first, run_from, first);
      std::fill(covers.begin() + (run_from - first), covers.begin() + (run_to - first),
                std::uint16_t{kWholeCover});
      fill(run_to, last, first);
      sink.rims(row, first, last, covers.data());
      continue;
    }
    const auto rims = [&](int rim_from, int rim_to) {
      for (int chunk = rim_from; chunk < rim_to; chunk += kChunk) {
        const int chunk_end = std::min(rim_to, chunk + kChunk);
        fill(chunk, chunk_end, chunk);
        sink.rims(row, chunk, chunk_end, covers.data());
      }
    };
    rims(first, run_from);
    if (run_from < run_to) sink.run(row, run_from, run_to);
    rims(run_to, last);
  }
}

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
