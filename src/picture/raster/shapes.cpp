#include "picture/raster/shapes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "picture/raster/edge_layer.hpp"

namespace loopcheck {

namespace {

struct Point {
  double x;
  double y;
};

// The rows of the band that the vertical range [low, high) of a shape touches, as [first, last).
// Computed in double so shapes far off the canvas neither overflow nor loop over empty rows.
template <class Bounds>
bool band_rows(const Bounds& canvas, double low, double high, int& first, int& last) {
  const double band_top = canvas.top();
  const double band_end = band_top + canvas.height();
  const double from = std::max(band_top, std::floor(low));
  const double to = std::min(band_end, std::ceil(high));
  if (!(from < to)) return false;
  first = static_cast<int>(from);
  last = static_cast<int>(to);
  return true;
}

// The columns of the canvas that the horizontal range [low, high) touches, as [first, last).
template <class Bounds>
bool canvas_columns(const Bounds& canvas, double low, double high, int& first, int& last) {
  const double from = std::max(0.0, std::floor(low));
  const double to = std::min(static_cast<double>(canvas.width()), std::ceil(high));
  if (!(from < to)) return false;
  first = static_cast<int>(from);
  last = static_cast<int>(to);
  return true;
}

// One side of the segment's rectangle: points with gx * x + gy * y + offset >= 0 are inside.
struct HalfPlane {
  double gx;
  double gy;
  double offset;
  double at(double x, double y) const { return gx * x + gy * y + offset; }
};

// A unit square clipped by up to four half-planes has at most eight corners.
constexpr int kMaxCorners = 8;

struct Polygon {
  std::array<Point, kMaxCorners> corners;
  int size = 0;
};

// Keeps the part of `polygon` where `value_at_origin + gx * x + gy * y >= 0`.
Polygon clip(const Polygon& polygon, double value_at_origin, double gx, double gy) {
  Polygon out;
  for (int i = 0; i < polygon.size; ++i) {
    const Point p = polygon.corners[static_cast<std::size_t>(i)];
    const Point q = polygon.corners[static_cast<std::size_t>((i + 1) % polygon.size)];
    const double fp = value_at_origin + gx * p.x + gy * p.y;
    const double fq = value_at_origin + gx * q.x + gy * q.y;
    if (fp >= 0) out.corners[static_cast<std::size_t>(out.size++)] = p;
    if ((fp >= 0) != (fq >= 0)) {
      const double t = fp / (fp - fq);
      out.corners[static_cast<std::size_t>(out.size++)] = {p.x + (q.x - p.x) * t,
                                                           p.y + (q.y - p.y) * t};
    }
  }
  return out;
}

double shoelace_area(const Polygon& polygon) {
  double twice = 0;
  for (int i = 0; i < polygon.size; ++i) {
    const Point p = polygon.corners[static_cast<std::size_t>(i)];
    const Point q = polygon.corners[static_cast<std::size_t>((i + 1) % polygon.size)];
    twice += p.x * q.y - q.x * p.y;
  }
  return std::abs(twice) / 2;
}

// The area of the unit square centred on the origin where value + gx * x + gy * y >= 0, for a
// unit gradient: the distribution of gx * x + gy * y over the square is a trapezoid, so its
// cumulative area is linear in the middle and quadratic toward both ends. The gradient enters
// through a = max(|gx|, |gy|) and b = min(|gx|, |gy|), the same for all four sides of a segment.
struct SquareCut {
  double a;
  double b;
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

// The sides of a convex quad, ready to tell the x extent of any horizontal strip.
class QuadOutline {
 public:
  explicit QuadOutline(const std::array<Point, 4>& corners) {
    for (std::size_t i = 0; i < 4; ++i) {
      const Point p = corners[i];
      const Point q = corners[(i + 1) % 4];
      Edge& edge = edges_[i];
      edge.flat = p.y == q.y;
      edge.low = std::min(p.y, q.y);
      edge.high = std::max(p.y, q.y);
      edge.x = p.x;
      edge.y = p.y;
      edge.other_x = q.x;
      edge.slope = edge.flat ? 0 : (q.x - p.x) / (q.y - p.y);
    }
  }

  // The x extent of the quad inside the strip low <= y <= high; false if none.
  bool extent(double low, double high, double& left, double& right) const {
    left = std::numeric_limits<double>::infinity();
    right = -left;
    for (const Edge& edge : edges_) {
      if (edge.flat) {
        if (edge.y < low || edge.y > high) continue;
        left = std::min({left, edge.x, edge.other_x});
        right = std::max({right, edge.x, edge.other_x});
        continue;
      }
      const double from = std::max(low, edge.low);
      const double to = std::min(high, edge.high);
      if (from > to) continue;
      const double x0 = edge.x + (from - edge.y) * edge.slope;
      const double x1 = edge.x + (to - edge.y) * edge.slope;
      left = std::min({left, x0, x1});
      right = std::max({right, x0, x1});
    }
    return left <= right;
  }

 private:
  struct Edge {
    bool flat;
    double low, high;  // the rows it spans
    double x, y;       // where it starts
    double other_x;    // where it ends, for flat edges
    double slope;      // dx / dy
  };
  std::array<Edge, 4> edges_{};
};

// ∫ sqrt(r² - t²) dt from 0 to x, for x clamped to [-r, r].
double half_chord_integral(double x, double r) {
  x = std::clamp(x, -r, r);
  return 0.5 * (x * std::sqrt(std::max(0.0, r * r - x * x)) + r * r * std::asin(x / r));
}

// ∫ min(cap, sqrt(r² - x²)) dx over [a, b], the integrand being 0 outside the circle; cap >= 0.
double capped_chord_integral(double a, double b, double cap, double r) {
  a = std::max(a, -r);
  b = std::min(b, r);
  if (!(a < b)) return 0;
  if (cap >= r) return half_chord_integral(b, r) - half_chord_integral(a, r);
  // Inside |x| <= w the circle reaches past the cap, so the integrand is the constant cap.
  const double w = std::sqrt(r * r - cap * cap);
  double total = 0;
  if (const double lo = std::max(a, -w), hi = std::min(b, w); lo < hi) total += cap * (hi - lo);
  if (const double hi = std::min(b, -w); a < hi) {
    total += half_chord_integral(hi, r) - half_chord_integral(a, r);
  }
  if (const double lo = std::max(a, w); lo < b) {
    total += half_chord_integral(b, r) - half_chord_integral(lo, r);
  }
  return total;
}

// ∫ clamp(y, -s(x), s(x)) dx over [a, b] with s(x) = sqrt(r² - x²): the disc's area between the
// line at height y and the x axis, signed like y.
double signed_strip_area(double a, double b, double y, double r) {
  const double area = capped_chord_integral(a, b, std::abs(y), r);
  return y < 0 ? -area : area;
}

// The area of the disc of radius r at the origin inside [x0, x1] x [y0, y1].
double disc_rectangle_area(double x0, double x1, double y0, double y1, double r) {
  return signed_strip_area(x0, x1, y1, r) - signed_strip_area(x0, x1, y0, r);
}

// The distance from 0 to the nearest point of [low, high].
double nearest_to_zero(double low, double high) {
  if (low <= 0 && high >= 0) return 0;
  return std::min(std::abs(low), std::abs(high));
}

// The area of a pixel that may lie partly outside the segment's rectangle `sides`.
double rim_coverage(const std::array<HalfPlane, 4>& sides, const SquareCut& cut, double reach,
                    int column, int row) {
  const double x = column + 0.5;
  const double y = row + 0.5;
  std::array<double, 4> values{};
  int cutting = 0;
  std::size_t last_cut = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    values[i] = sides[i].at(x, y);
    if (values[i] <= -reach) return 0;
    if (values[i] < reach) {
      ++cutting;
      last_cut = i;
    }
  }
  double coverage = 1;
  if (cutting == 1) {
    // Along the long sides one side cuts at a time, which has a closed form.
    coverage = cut.area(values[last_cut]);
  } else if (cutting > 1) {
    Polygon piece;
    piece.corners = {{{-0.5, -0.5}, {0.5, -0.5}, {0.5, 0.5}, {-0.5, 0.5}}};
    piece.size = 4;
    for (std::size_t i = 0; i < 4 && piece.size > 0; ++i) {
      if (values[i] < reach) piece = clip(piece, values[i], sides[i].gx, sides[i].gy);
    }
    coverage = shoelace_area(piece);
  }
  return coverage;
}

// Walks the pixels of the band from `from` to `to` that fall into `canvas`, row by row, telling
// `sink` the partly covered pixels of a row (rims), with their coverage, and its run of fully
// covered ones (run).
template <class Bounds, class Sink>
void walk_band(const Bounds& canvas, Pixel from, Pixel to, double width, Sink& sink) {
  if (!(width > 0) || canvas.width() == 0 || canvas.height() == 0) return;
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
  // How far a side's value can differ between a pixel's centre and its corners: the same for
  // all four sides, as they share the two directions.
  const double reach = (std::abs(ux) + std::abs(uy)) / 2;
  const std::array<Point, 4> corners = {{{a.x + nx * half, a.y + ny * half},
                                         {b.x + nx * half, b.y + ny * half},
                                         {b.x - nx * half, b.y - ny * half},
                                         {a.x - nx * half, a.y - ny * half}}};
  double low = corners[0].y;
  double high = corners[0].y;
  for (const Point& corner : corners) {
    low = std::min(low, corner.y);
    high = std::max(high, corner.y);
  }
  int first_row = 0;
  int last_row = 0;
  if (!band_rows(canvas, low, high, first_row, last_row)) return;
  const QuadOutline outline(corners);
  const SquareCut cut(ux, uy);
  // Pixels whose centre is at least `reach` inside every side are fully covered. Along a row
  // each side's value is linear in the column, so they form one run, found without visiting
  // them: a side with gx > 0 lets the run start at column (reach - offset - gy y) / gx - 1/2,
  // one with gx < 0 ends it there, each a linear function of y.
  struct RunBound {
    double at_zero;  // at y = 0
    double slope;    // its change per unit of y
  };
  std::array<RunBound, 4> run_bounds{};
  for (std::size_t i = 0; i < 4; ++i) {
    const HalfPlane& side = sides[i];
    if (side.gx != 0) {
      run_bounds[i] = {(reach - side.offset) / side.gx - 0.5, side.gy / side.gx};
    }
  }
  // Away from the segment's ends a row is bounded by the two long sides alone, each a linear
  // function of the row, so their columns need no division per row.
  const bool slanted = nx != 0;
  const std::size_t left_side = nx > 0 ? 2 : 3;  // its value grows to the right
  const std::size_t right_side = 5 - left_side;
  struct Line {
    double at_zero;
    double slope;
    double at(double y) const { return at_zero + slope * y; }
  };
  const auto crossing = [&](std::size_t i, double value) {
    const HalfPlane& side = sides[i];
    return Line{(value - side.offset) / side.gx - 0.5, -side.gy / side.gx};
  };
  const Line walk_start = crossing(left_side, -reach);
  const Line walk_end = crossing(right_side, -reach);
  // The column holding x, for x within a few columns of the canvas: truncation of a positive
  // number is its floor.
  const double widest = canvas.width() + 4.0;
  const auto column_of = [widest](double x) {
    return static_cast<int>(std::clamp(x, -4.0, widest) + 4.0) - 4;
  };
  // A row whose centre y lies within `clear` of mid_y has its pixels `reach` inside both ends,
  // with a margin for rounding: a row walked between the long sides has its pixel centres within
  // half + reach of the line, (y - a.y) / uy along it give or take |ny| (half + reach) / |uy|.
  const double mid_y = (a.y + b.y) / 2;
  const double clear = std::abs(uy) * (length / 2 - reach - 1e-6) - std::abs(ny) * (half + reach);
  // Away from the segment's ends a row holds, from the column where the left side's value passes
  // -reach, a rim of columns cut by that side, a run covered in full and a rim cut by the right
  // side, ending where its value passes -reach; each rim spans `rim` columns, those of a rim that
  // lie inside taking full coverage as they are worked out, so that every row does the same work.
  // Where no pixel can be cut by both sides and a rim spans a chunk at most, rows are walked so.
  constexpr int kChunk = 64;
  std::array<std::uint16_t, kChunk> covers{};
  const double rim_width = slanted ? 2 * reach / std::abs(nx) : kChunk;
  const int rim = static_cast<int>(std::min<double>(rim_width, kChunk)) + 1;
  const bool rimmed = slanted && width > 2 * reach + 1e-9 && rim <= kChunk;
  // The partly covered pixels of an end row, a chunk at a time.
  const auto rims = [&](int row, int begin, int end, const auto& cover_at) {
    for (int chunk = begin; chunk < end; chunk += kChunk) {
      const int chunk_end = std::min(end, chunk + kChunk);
      for (int column = chunk; column < chunk_end; ++column) {
        covers[static_cast<std::size_t>(column - chunk)] = cover_at(column);
      }
      sink.rims(row, chunk, chunk_end, covers.data());
    }
  };
  for (int row = first_row; row < last_row; ++row) {
    // Rows are offered to the sink in groups, aligned to multiples of the group's height.
    if (row == first_row || row % kRowGroup == 0) {
      const int group_end = std::min(last_row, (row / kRowGroup + 1) * kRowGroup);
      double left = 0;
      double right = 0;
      const auto column = [&](double x) {
        return static_cast<int>(std::clamp(x, -3.0, canvas.width() + 3.0));
      };
      bool any = true;
      if (slanted) {
        // The band lies between its long sides, whose crossings bound the columns walked.
        left = std::min(walk_start.at(row), walk_start.at(group_end));
        right = std::max(walk_end.at(row), walk_end.at(group_end)) + 1;
      } else {
        any = outline.extent(row, group_end, left, right);
      }
      if (!any ||
          !sink.wants(row, group_end, column(std::floor(left)) - 1, column(std::ceil(right)) + 2)) {
        row = group_end - 1;
        continue;
      }
    }
    if (rimmed) {
      const double y = row + 0.5;
      const int begin = column_of(walk_start.at(y)) + 1;
      const int end = column_of(walk_end.at(y)) + 1;
      const int first_column = std::max(0, begin);
      const int last_column = std::min(canvas.width(), end);
      if (end - begin >= 2 * rim && first_column < last_column && std::abs(y - mid_y) <= clear &&
          sink.wants_row(row, first_column, last_column)) {
        const double across_row = ny * y - across_a;
        // The covers of columns [span_from, span_to), column c's at covers[c - base]: the pixels
        // of a rim, cut by a long side, whose coverage follows from the distance of their centre
        // from the segment's line, which grows by nx a column.
        const auto rim_covers = [&](int span_from, int span_to, int base) {
          const int from_column = std::max(span_from, first_column);
          const int to_column = std::min(span_to, last_column);
          double across = nx * (from_column + 0.5) + across_row;
          for (int column = from_column; column < to_column; ++column, across += nx) {
            covers[static_cast<std::size_t>(column - base)] =
                static_cast<std::uint16_t>(cut.area(half - std::abs(across)) * kWholeCover + 0.5);
          }
        };
        const int run_from = std::max(begin + rim, first_column);
        const int run_to = std::min(end - rim, last_column);
        if (last_column - first_column <= kChunk) {
          // The whole row as one span, its run of full covers among the rims'.
          rim_covers(begin, begin + rim, first_column);
          for (int column = run_from; column < run_to; ++column) {
            covers[static_cast<std::size_t>(column - first_column)] = kWholeCover;
          }
          rim_covers(end - rim, end, first_column);
          sink.rims(row, first_column, last_column, covers.data());
          continue;
        }
        if (begin + rim > first_column) {
          rim_covers(begin, begin + rim, first_column);
          sink.rims(row, first_column, std::min(begin + rim, last_column), covers.data());
        }
        if (run_from < run_to) sink.run(row, run_from, run_to);
        if (const int right = std::max(end - rim, first_column); right < last_column) {
          rim_covers(end - rim, end, right);
          sink.rims(row, right, last_column, covers.data());
        }
        continue;
      }
      if (first_column >= last_column) continue;
    }
    double left = 0;
    double right = 0;
    if (!outline.extent(row, row + 1.0, left, right)) continue;
    int first_column = 0;
    int last_column = 0;
    if (!canvas_columns(canvas, left, right, first_column, last_column) ||
        !sink.wants_row(row, first_column, last_column)) {
      continue;
    }
    const double y = row + 0.5;
    double inside_from = first_column;
    double inside_to = last_column;
    for (std::size_t i = 0; i < 4; ++i) {
      const HalfPlane& side = sides[i];
      const double bound = run_bounds[i].at_zero - run_bounds[i].slope * y;
      if (side.gx > 0) {
        inside_from = std::max(inside_from, std::ceil(bound));
      } else if (side.gx < 0) {
        inside_to = std::min(inside_to, std::floor(bound) + 1);
      } else if (side.gy * y + side.offset < reach) {
        inside_to = inside_from;
      }
    }
    int run_from = last_column;
    int run_to = last_column;
    if (inside_from < inside_to) {
      run_from = static_cast<int>(inside_from);
      run_to = static_cast<int>(inside_to);
    }
    const auto cover_at = [&](int column) {
      return cover_of_area(rim_coverage(sides, cut, reach, column, row));
    };
    rims(row, first_column, run_from, cover_at);
    if (run_from < run_to) sink.run(row, run_from, run_to);
    rims(row, run_to, last_column, cover_at);
  }
}

}  // namespace

void trace_segment(const RowBand& bounds, Pixel from, Pixel to, double width, SegmentSink& sink) {
  walk_band(bounds, from, to, width, sink);
}

void trace_segment(const RowBand& bounds, Pixel from, Pixel to, double width, EdgeLayer& sink) {
  walk_band(bounds, from, to, width, sink);
}

double disc_pixel_coverage(double x0, double y0, double radius) {
  const double x1 = x0 + 1;
  const double y1 = y0 + 1;
  const double r2 = radius * radius;
  const double near_x = nearest_to_zero(x0, x1);
  const double near_y = nearest_to_zero(y0, y1);
  if (near_x * near_x + near_y * near_y >= r2) return 0;
  const double far_x = std::max(std::abs(x0), std::abs(x1));
  const double far_y = std::max(std::abs(y0), std::abs(y1));
  return far_x * far_x + far_y * far_y <= r2 ? 1.0 : disc_rectangle_area(x0, x1, y0, y1, radius);
}

namespace {

// Discs wider than this are not worth a table of their own.
constexpr double kMaxTabledRadius = 256;

}  // namespace

Disc::Disc(double radius) {
  if (!(radius > 0) || radius > kMaxTabledRadius) return;
  // The table is laid out around pixel 0; offsets run over the rows and columns the disc reaches.
  // A pixel's coverage is that of its mirror images across the disc's axes and diagonals, so an
  // eighth of them is worked out.
  const int reach = static_cast<int>(std::ceil(radius + 0.5));
  const auto side = static_cast<std::size_t>(reach) + 1;
  std::vector<double> eighth(side * side, -1);
  const auto coverage_at = [&](int dx, int dy) {
    int near = std::abs(dx);
    int far = std::abs(dy);
    if (near > far) std::swap(near, far);
    double& known = eighth[static_cast<std::size_t>(near) * side + static_cast<std::size_t>(far)];
    if (known < 0) known = disc_pixel_coverage(far - 0.5, near - 0.5, radius);
    return known;
  };
  for (int dy = -reach; dy <= reach; ++dy) {
    Row row{dy, 0, rim_.size()};
    bool started = false;
    for (int dx = -reach; dx <= reach; ++dx) {
      const double coverage = coverage_at(dx, dy);
      if (coverage <= 0) {
        if (started) break;
        continue;
      }
      if (!started) {
        row.first = dx;
        started = true;
      }
      rim_.push_back(cover_of_area(coverage));
    }
    if (started) rows_.push_back(row);
  }
  tabled_ = true;
}

}  // namespace loopcheck
