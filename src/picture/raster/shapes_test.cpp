/*
 * Checks the coverage of segments and discs by drawing them on small canvases and reading the
 * pixels back. For exact areas, white ink on black turns the red channel into a covered fraction,
 * which is compared with a slow numeric integral over a Span, the shape's vertical extent at a
 * given x. Summed ink is also held against the known area, within a bound for 8-bit rounding.
 * Further tests compare two ways of drawing the same shape: reversed or mirrored, direct or from a
 * Disc's table, whole canvas or band by band. The case tables are shared, so a new entry reaches
 * several tests at once.
 */
#include "picture/raster/shapes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "tests/plain_picture.hpp"

namespace loopcheck {
namespace {

using testing_support::blend;
using testing_support::draw_disc;
using testing_support::draw_segment;
using testing_support::fill_circle;
using testing_support::SegmentSink;
using testing_support::trace_circle;

// White on black makes a channel value 255 times the coverage, which coverage() and the ink totals
// below depend on.
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
// expect_exact_coverage assumes a canvas of this side with its top at row 0, so the cases it
// checks are placed to suit 48 by 48 pixels.
constexpr int kSide = 48;

// The covered fraction of each pixel, as drawn in white on black.
double coverage(const Canvas& canvas, int column, int row) {
  // One channel is enough because white ink over black moves all three alike; with another colour
  // or background this would not be a fraction.
  return canvas.pixel(column, row).r / 255.0;
}

// The sum is an area in pixels, directly comparable with length * width or pi r^2. Rows count from
// the canvas's own top, so it also works on a band.
double total_coverage(const Canvas& canvas) {
  double total = 0;
  for (int row = canvas.top(); row < canvas.top() + canvas.height(); ++row) {
    for (int column = 0; column < canvas.width(); ++column) total += coverage(canvas, column, row);
  }
  return total;
}

// How far rounding to 8 bits can move the total: half a step for each partly covered pixel and
// for each blank neighbour of ink, which may hide a sliver that rounded to nothing.
double rounding_bound(const Canvas& canvas) {
  // Positions off the canvas read as blank, so the neighbour scan needs no edge cases. The cast to
  // int gives both returns the one type that the lambda's deduction requires.
  const auto value = [&](int column, int row) {
    if (column < 0 || column >= canvas.width() || row < canvas.top() ||
        row >= canvas.top() + canvas.height()) {
      return 0;
    }
    return static_cast<int>(canvas.pixel(column, row).r);
  };
  int uncertain = 0;
  for (int row = canvas.top(); row < canvas.top() + canvas.height(); ++row) {
    for (int column = 0; column < canvas.width(); ++column) {
      // The 3 by 3 scan includes the pixel itself, so a partly covered pixel counts even with no
      // inked neighbour. A disc of radius 0.5 inks one pixel to 200: that pixel and its 8 blank
      // neighbours make 9 uncertain ones, a bound of 9 * 0.5 / 255, about 0.018.
      bool near_ink = false;
      for (int r = row - 1; r <= row + 1; ++r) {
        for (int c = column - 1; c <= column + 1; ++c) near_ink = near_ink || value(c, r) != 0;
      }
      if (value(column, row) != 255 && near_ink) ++uncertain;
    }
  }
  return uncertain * 0.5 / 255;
}

// Comparing with exactly 0 is sound because the terms are never negative, so a single pixel with
// any red makes the sum positive.
bool untouched(const Canvas& canvas) { return total_coverage(canvas) == 0; }

// The vertical extent [low, high] of a shape at one x; empty when low >= high.
using Span = std::function<std::pair<double, double>(double x)>;

// The shape's area inside a pixel by the midpoint rule across the pixel: a slow reference that
// shares nothing with the clipping and closed-form integrals under test.
double reference_coverage(const Span& span, int column, int row) {
  // Samples sit at the middles of 250 equal strips. A vertical edge through a pixel's centre falls
  // between two samples, so the half pixel it covers comes out as exactly 125 / 250.
  constexpr int kSteps = 250;
  double sum = 0;
  for (int i = 0; i < kSteps; ++i) {
    const auto [low, high] = span(column + (i + 0.5) / kSteps);
    // The span is cut to the pixel's own row. The difference is negative where the two miss each
    // other and must then be skipped, or it would cancel real overlap from other strips. Infinite
    // ends are cut to the pixel too.
    const double overlap = std::min(high, row + 1.0) - std::max(low, static_cast<double>(row));
    if (overlap > 0) sum += overlap;
  }
  return sum / kSteps;
}

// The band of `width` around the segment between the centres of `from` and `to`.
Span segment_span(Pixel from, Pixel to, double width) {
  // The arguments are captured by copy because the returned Span outlives this call. The two ends
  // must differ, since the direction is found by dividing by the length.
  return [=](double x) {
    const double ax = from.column + 0.5, ay = from.row + 0.5;
    const double length = std::hypot(to.column - from.column, to.row - from.row);
    const double ux = (to.column - from.column) / length, uy = (to.row - from.row) / length;
    // Points inside satisfy 0 <= along <= length and |across| <= width / 2, each linear in y.
    double low = -std::numeric_limits<double>::infinity();
    // The interval starts as the whole vertical line and each of the four conditions below can
    // only narrow it.
    double high = std::numeric_limits<double>::infinity();
    // A rising condition bounds y from below and a falling one from above. With zero slope y does
    // not matter: the condition holds for the whole line or for none of it, and then high is
    // brought down to low to leave the span empty.
    const auto keep = [&](double slope, double rest) {  // slope * y + rest >= 0
      if (slope > 0) {
        low = std::max(low, -rest / slope);
      } else if (slope < 0) {
        high = std::min(high, -rest / slope);
      } else if (rest < 0) {
        high = low;
      }
    };
    // For {10, 10} to {20, 10} with width 2, at x = 15.5, along_rest is 5 and lies within 0 to 10,
    // so the ends cut nothing. across_rest is -10.5, so the last two calls give low = 9.5 and high
    // = 11.5. At x = 10.2 along_rest is -0.3 and the first call empties the span.
    const double along_rest = ux * (x - ax) - uy * ay;    // along = uy * y + along_rest
    const double across_rest = -uy * (x - ax) - ux * ay;  // across = ux * y + across_rest
    keep(uy, along_rest);
    keep(-uy, length - along_rest);
    keep(ux, width / 2 + across_rest);
    keep(-ux, width / 2 - across_rest);
    return std::pair{low, high};
  };
}

Span disc_span(Pixel centre, double radius) {
  return [=](double x) {
    const double dx = x - (centre.column + 0.5);
    // Beyond the radius the square root would have a negative argument, so an empty span is
    // returned instead.
    if (std::abs(dx) >= radius) return std::pair{0.0, 0.0};
    const double half = std::sqrt(radius * radius - dx * dx);
    return std::pair{centre.row + 0.5 - half, centre.row + 0.5 + half};
  };
}

// Every pixel is within one step of its exact coverage, and pixels with no covered neighbour
// are untouched.
void expect_exact_coverage(const Canvas& canvas, const Span& span) {
  // The reference is worked out in full before any comparison, because the neighbour check looks
  // at rows below the current one and would otherwise repeat the 250-step integral up to nine
  // times a pixel.
  std::vector<double> reference(static_cast<std::size_t>(kSide * kSide));
  for (int row = 0; row < kSide; ++row) {
    for (int column = 0; column < kSide; ++column) {
      reference[static_cast<std::size_t>(row * kSide + column)] =
          reference_coverage(span, column, row);
    }
  }
  for (int row = 0; row < kSide; ++row) {
    for (int column = 0; column < kSide; ++column) {
      const double expected = reference[static_cast<std::size_t>(row * kSide + column)];
      // One step of 1 / 255 leaves room for the canvas's rounding, half a step, and for the small
      // error of the numeric reference.
      EXPECT_NEAR(coverage(canvas, column, row), expected, 1.0 / 255)
          << "pixel " << column << "," << row;
      // Nearness is judged by the reference and not by the canvas, so stray ink cannot excuse
      // itself. The tolerance above would let a value of 1 through anywhere; this demands pure
      // black away from the shape, while the one-pixel margin forgives slivers that the sampling
      // missed.
      bool near_ink = false;
      for (int r = std::max(row - 1, 0); r <= std::min(row + 1, kSide - 1); ++r) {
        for (int c = std::max(column - 1, 0); c <= std::min(column + 1, kSide - 1); ++c) {
          near_ink = near_ink || reference[static_cast<std::size_t>(r * kSide + c)] > 0;
        }
      }
      if (!near_ink) {
        EXPECT_EQ(canvas.pixel(column, row), kBlack) << column << "," << row;
      }
    }
  }
}

// The name is only used to label failures. Both ends are pixel positions and the band runs between
// their centres.
struct SegmentCase {
  std::string name;
  Pixel from;
  Pixel to;
  double width;
  bool inside;  // entirely on the canvas, so its ink adds up to length * width
};

// The slopes and widths reach different paths of trace_segment. Horizontal segments have no finite
// rim width, width 0.7 is too thin for a pixel to be covered whole, and the case wider than long
// has no row clear of both ends. An entry needs distinct ends, and may claim to be inside only if
// its square corners fit too.
const SegmentCase kSegments[] = {
    {"horizontal width 2", {10, 10}, {30, 10}, 2, true},
    {"horizontal width 5", {4, 20}, {40, 20}, 5, true},
    {"vertical width 4", {20, 5}, {20, 40}, 4, true},
    {"diagonal width 4", {5, 5}, {40, 40}, 4, true},
    {"anti-diagonal width 5", {40, 6}, {6, 40}, 5, true},
    {"shallow width 5", {3, 20}, {44, 31}, 5, true},
    {"steep width 1.5", {30, 2}, {22, 45}, 1.5, true},
    {"short and thin", {10, 10}, {11, 12}, 0.7, true},
    {"wider than long", {20, 20}, {22, 21}, 9, true},
    {"off the top left", {-10, -6}, {30, 20}, 4, false},
    {"off the bottom right", {30, 30}, {80, 70}, 5, false},
};

TEST(ShapeSegmentTest, CoversEachPixelByItsExactArea) {
  for (const SegmentCase& c : kSegments) {
    SCOPED_TRACE(c.name);
    Canvas canvas(kSide, 0, kSide, kBlack);
    draw_segment(canvas, c.from, c.to, c.width, kWhite);
    expect_exact_coverage(canvas, segment_span(c.from, c.to, c.width));
    // Errors too small to fail at one pixel add up here if they lean the same way. Ink cut off by
    // the canvas edge would break the sum, so only inside cases are totalled.
    if (c.inside) {
      const double length = std::hypot(c.to.column - c.from.column, c.to.row - c.from.row);
      EXPECT_NEAR(total_coverage(canvas), length * c.width, rounding_bound(canvas));
    }
  }
}

// Rows too wide to be told in one piece, with and without a run, clear of the ends or not.
TEST(ShapeSegmentTest, CoversPixelsOfWideRowsByTheirExactArea) {
  // The first two cases stand on either side of the 64-column chunk. Ending at column 74, row 20
  // touches 65 columns and is told as a rim at 10, a run over 11 to 73 and a rim at 74. The thin
  // case has no run at all. In the last one only rows 17 to 22 lie clear of both ends, so both
  // ways of finding a row's run and rims are used.
  const SegmentCase cases[] = {
      {"horizontal over 64 columns", {10, 20}, {73, 20}, 2, true},
      {"horizontal over 65 columns", {10, 20}, {74, 20}, 2, true},
      {"horizontal across the canvas", {-5, 20}, {150, 20}, 5, false},
      {"thin and nearly horizontal", {0, 19}, {139, 20}, 0.8, true},
      {"wide and shallow", {5, 9}, {135, 30}, 14, true},
  };
  // More than two chunks wide, so a long rim has to be split more than once.
  constexpr int kWide = 140;
  constexpr int kHigh = 40;
  for (const SegmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas(kWide, 0, kHigh, kBlack);
    draw_segment(canvas, c.from, c.to, c.width, kWhite);
    const Span span = segment_span(c.from, c.to, c.width);
    for (int row = 0; row < kHigh; ++row) {
      for (int column = 0; column < kWide; ++column) {
        // An assertion stops at the first wrong pixel, where a broken row could otherwise report a
        // failure for many of the 5600 pixels.
        ASSERT_NEAR(coverage(canvas, column, row), reference_coverage(span, column, row), 1.0 / 255)
            << "pixel " << column << "," << row;
      }
    }
    if (c.inside) {
      const double length = std::hypot(c.to.column - c.from.column, c.to.row - c.from.row);
      EXPECT_NEAR(total_coverage(canvas), length * c.width, rounding_bound(canvas));
    }
  }
}

TEST(ShapeSegmentTest, HorizontalBandHasHalfPixelRimsAndSquareEnds) {
  // Spans x in [10.5, 20.5] and y in [9.5, 11.5].
  Canvas canvas(kSide, 0, kSide, kBlack);
  draw_segment(canvas, {10, 10}, {20, 10}, 2, kWhite);
  EXPECT_EQ(canvas.pixel(15, 10).r, 255);
  // Half a pixel is 127.5 of 255 and rounds up to 128. At the corners, half a row meets half a
  // column, and a quarter is 63.75, which rounds to 64.
  EXPECT_EQ(canvas.pixel(15, 9).r, 128);
  EXPECT_EQ(canvas.pixel(15, 11).r, 128);
  EXPECT_EQ(canvas.pixel(10, 10).r, 128);
  EXPECT_EQ(canvas.pixel(20, 10).r, 128);
  EXPECT_EQ(canvas.pixel(10, 9).r, 64);
  EXPECT_EQ(canvas.pixel(20, 11).r, 64);
  // The band's edges end inside columns 10 and 20 and rows 9 and 11, so the ring of pixels just
  // outside must not receive even a rounding's worth of ink.
  for (int row = 8; row <= 12; ++row) {
    EXPECT_EQ(canvas.pixel(9, row), kBlack);
    EXPECT_EQ(canvas.pixel(21, row), kBlack);
  }
  for (int column = 9; column <= 21; ++column) {
    EXPECT_EQ(canvas.pixel(column, 8), kBlack);
    EXPECT_EQ(canvas.pixel(column, 12), kBlack);
  }
}

TEST(ShapeSegmentTest, OddWidthFillsWholeRowsWithoutSlivers) {
  // Width 5 around row 20's centre spans rows 18..22 exactly.
  Canvas canvas(kSide, 0, kSide, kBlack);
  // The edges at y = 18 and y = 23 fall on pixel boundaries, the limit case of both margin tests:
  // row 18 is just covered whole and row 17 is just missed.
  draw_segment(canvas, {5, 20}, {40, 20}, 5, kWhite);
  for (int row = 18; row <= 22; ++row) EXPECT_EQ(canvas.pixel(20, row), kWhite) << row;
  EXPECT_EQ(canvas.pixel(20, 17), kBlack);
  EXPECT_EQ(canvas.pixel(20, 23), kBlack);
}

TEST(ShapeSegmentTest, IsSymmetric) {
  for (const SegmentCase& c : kSegments) {
    SCOPED_TRACE(c.name);
    Canvas forward(kSide, 0, kSide, kBlack);
    Canvas backward(kSide, 0, kSide, kBlack);
    Canvas mirrored(kSide, 0, kSide, kBlack);
    draw_segment(forward, c.from, c.to, c.width, kWhite);
    draw_segment(backward, c.to, c.from, c.width, kWhite);
    // Column c maps to 47 - c, which takes pixel centres to pixel centres, so the mirrored shape
    // has the same coverage.
    draw_segment(mirrored, {kSide - 1 - c.from.column, c.from.row},
                 {kSide - 1 - c.to.column, c.to.row}, c.width, kWhite);
    for (int row = 0; row < kSide; ++row) {
      for (int column = 0; column < kSide; ++column) {
        const int value = forward.pixel(column, row).r;
        // Reversing or mirroring changes the order of the floating-point steps, and a cover close
        // to a rounding boundary may then land one step away.
        EXPECT_NEAR(backward.pixel(column, row).r, value, 1) << column << "," << row;
        EXPECT_NEAR(mirrored.pixel(kSide - 1 - column, row).r, value, 1) << column << "," << row;
      }
    }
  }
}

TEST(ShapeSegmentTest, DegenerateSegmentsDrawNothing) {
  struct Case {
    Pixel from;
    Pixel to;
    double width;
  };
  // A single point has no direction to build a band on. NaN is turned away with zero and negative
  // widths because the guard is written as !(width > 0), which is true for NaN, where width <= 0
  // would not be.
  const Case cases[] = {
      {{20, 20}, {20, 20}, 4},
      {{10, 10}, {30, 30}, 0},
      {{10, 10}, {30, 30}, -3},
      {{10, 10}, {30, 30}, std::numeric_limits<double>::quiet_NaN()},
  };
  for (const Case& c : cases) {
    Canvas canvas(kSide, 0, kSide, kBlack);
    draw_segment(canvas, c.from, c.to, c.width, kWhite);
    EXPECT_TRUE(untouched(canvas)) << c.from.column << "," << c.from.row << " width " << c.width;
  }
}

TEST(ShapeSegmentTest, HugeSegmentsAreClippedToTheCanvas) {
  // The distance between -kFar and kFar is about twice the largest int, so the differences have to
  // be taken in double.
  constexpr int kFar = std::numeric_limits<int>::max() - 1;
  Canvas canvas(kSide, 0, kSide, kBlack);
  draw_segment(canvas, {-kFar, 5}, {kFar, 5}, 2, kWhite);
  for (int column = 0; column < kSide; ++column) {
    EXPECT_EQ(canvas.pixel(column, 4).r, 128);
    EXPECT_EQ(canvas.pixel(column, 5), kWhite);
    EXPECT_EQ(canvas.pixel(column, 6).r, 128);
    EXPECT_EQ(canvas.pixel(column, 7), kBlack);
  }
  Canvas missed(kSide, 0, kSide, kBlack);
  // This one passes over the canvas's columns far above its rows; the next crosses its rows far to
  // the right of its columns. Each is therefore rejected along a different axis.
  draw_segment(missed, {-kFar, -kFar}, {kFar, -kFar + 10}, 8, kWhite);
  draw_segment(missed, {kFar, 0}, {kFar, kFar}, 8, kWhite);
  EXPECT_TRUE(untouched(missed));
}

struct CircleCase {
  Pixel centre;
  double radius;
  bool inside;  // entirely on the canvas, so its ink adds up to pi r^2
};

// The radii go from a disc within one pixel, through 0.5, which just touches the pixel's four
// sides, to 20.5, which spans 4 to 45 and still fits. The last three centres let the canvas edges
// cut the disc.
const CircleCase kCircles[] = {
    {{24, 24}, 0.3, true},  {{24, 24}, 0.5, true}, {{24, 24}, 0.75, true}, {{24, 24}, 1, true},
    {{24, 24}, 2.5, true},  {{24, 24}, 4, true},   {{23, 25}, 7.3, true},  {{24, 24}, 15, true},
    {{24, 24}, 20.5, true}, {{2, 45}, 10, false},  {{-5, 10}, 8, false},   {{47, 0}, 12.2, false},
};

TEST(ShapeCircleTest, CoversEachPixelByItsExactArea) {
  for (const CircleCase& c : kCircles) {
    SCOPED_TRACE("radius " + std::to_string(c.radius) + " at " + std::to_string(c.centre.column) +
                 "," + std::to_string(c.centre.row));
    Canvas canvas(kSide, 0, kSide, kBlack);
    fill_circle(canvas, c.centre, c.radius, kWhite);
    expect_exact_coverage(canvas, disc_span(c.centre, c.radius));
    if (c.inside) {
      EXPECT_NEAR(total_coverage(canvas), std::numbers::pi * c.radius * c.radius,
                  rounding_bound(canvas));
    }
  }
}

TEST(ShapeCircleTest, IsSymmetricAroundItsCentre) {
  for (const double radius : {0.75, 3.3, 9.0, 17.6}) {
    Canvas canvas(kSide, 0, kSide, kBlack);
    fill_circle(canvas, {24, 24}, radius, kWhite);
    EXPECT_EQ(canvas.pixel(24, 24), kWhite) << radius;
    for (int dy = 0; dy <= 20; ++dy) {
      for (int dx = 0; dx <= 20; ++dx) {
        const int value = canvas.pixel(24 + dx, 24 + dy).r;
        // The three reflections and the swap of dx and dy, taken over the whole quadrant, tie
        // together all eight octants. Offsets stop at 20, which keeps the positions within 4 to 44
        // and goes past the largest radius, 17.6.
        for (const auto& [column, row] :
             {std::pair{24 - dx, 24 + dy}, std::pair{24 + dx, 24 - dy}, std::pair{24 - dx, 24 - dy},
              std::pair{24 + dy, 24 + dx}}) {
          EXPECT_NEAR(canvas.pixel(column, row).r, value, 1) << radius << ": " << dx << "," << dy;
        }
      }
    }
  }
}

TEST(ShapeCircleTest, HalfPixelRadiusStaysInsideItsPixel) {
  Canvas canvas(kSide, 0, kSide, kBlack);
  fill_circle(canvas, {10, 10}, 0.5, kWhite);
  // 255 * pi / 4 is 200.28. The total below equals this one pixel, which shows that the neighbours
  // the disc only touches stay black.
  EXPECT_EQ(canvas.pixel(10, 10).r, 200);  // pi / 4 of the pixel
  EXPECT_NEAR(total_coverage(canvas), 200 / 255.0, 1e-9);
}

TEST(ShapeCircleTest, DegenerateAndFarCirclesDrawNothingOutsideTheCanvas) {
  for (const double radius : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
    Canvas canvas(kSide, 0, kSide, kBlack);
    fill_circle(canvas, {10, 10}, radius, kWhite);
    EXPECT_TRUE(untouched(canvas)) << radius;
  }
  Canvas missed(kSide, 0, kSide, kBlack);
  // The disc's left edge is at 100.5, just beyond the 48 columns, so a large radius must not lose
  // the precision that keeps it off. The next one lies far above, near the smallest int.
  fill_circle(missed, {10000100, 24}, 1e7, kWhite);
  fill_circle(missed, {24, -std::numeric_limits<int>::max()}, 1e5, kWhite);
  EXPECT_TRUE(untouched(missed));
  Canvas covered(kSide, 0, kSide, kBlack);
  fill_circle(covered, {24, 24}, 1e9, kWhite);
  // Exact equality holds because a full pixel reads as exactly 1 and whole numbers of this size
  // add without rounding.
  EXPECT_EQ(total_coverage(covered), kSide * kSide);
}

TEST(ShapeCircleTest, ADiscStampsWhatFillCircleDraws) {
  // Over a background that is not flat, so that every blend is visible.
  const auto background = [](Canvas& canvas) {
    for (int row = canvas.top(); row < canvas.top() + canvas.height(); ++row) {
      // Rows 5 to 34 give reds of 25 to 170, so row * 5 fits in 8 bits.
      canvas.fill_span(row, 0, canvas.width(), Rgb{static_cast<std::uint8_t>(row * 5), 40, 90});
    }
  };
  for (const double radius : {0.5, 3.3, 12.0, 30.0}) {
    for (const Pixel centre : {Pixel{24, 24}, Pixel{2, 45}, Pixel{-20, 10}, Pixel{30, 60},
                               Pixel{std::numeric_limits<int>::max() - 10, 20}}) {
      // The canvas holds only rows 5 to 34, so the discs are cut above and below as well as at the
      // sides. With radius 12 or 30, the centre near the largest int puts part of the disc in
      // columns an int cannot hold.
      Canvas drawn(kSide, 5, 30, kBlack);
      background(drawn);
      fill_circle(drawn, centre, radius, kWhite);
      Canvas stamped(kSide, 5, 30, kBlack);
      background(stamped);
      draw_disc(stamped, Disc(radius), centre, kWhite);
      for (int row = 5; row < 35; ++row) {
        for (int column = 0; column < kSide; ++column) {
          // No tolerance is given: the table must hold the very covers that direct drawing uses.
          ASSERT_EQ(stamped.pixel(column, row), drawn.pixel(column, row))
              << "radius " << radius << " at " << column << "," << row;
        }
      }
    }
  }
}

TEST(ShapeCircleTest, ADiscDrawnOftenStillStampsWhatFillCircleDraws) {
  // Many discs in two colours, each over the rims of the ones before.
  const Disc disc(30);
  Canvas drawn(kSide * 4, 0, kSide * 4, kBlack);
  Canvas stamped(kSide * 4, 0, kSide * 4, kBlack);
  for (int i = 0; i < 40; ++i) {
    // Centres move 3 columns and 7 rows at a time, wrapping after 130 rows, so successive discs of
    // radius 30 mostly overlap and a rim is blended over earlier ink many times. The first ones
    // also run off the left edge.
    const Pixel centre{20 + 3 * i, 30 + (i * 7) % 130};
    const Rgb colour = i % 3 == 0 ? Rgb{72, 72, 68} : Rgb{217, 119, 87};
    fill_circle(drawn, centre, 30, colour);
    draw_disc(stamped, disc, centre, colour);
  }
  for (int row = 0; row < kSide * 4; ++row) {
    for (int column = 0; column < kSide * 4; ++column) {
      ASSERT_EQ(stamped.pixel(column, row), drawn.pixel(column, row)) << column << "," << row;
    }
  }
}

// A disc's rows tell every pixel trace_circle tells, by the same coverage (in 4096ths), and
// nothing more, wherever the rows are cut.
TEST(ShapeCircleTest, ADiscsRowsTellWhatTraceCircleTells) {
  for (const double radius : {0.5, 3.3, 30.0}) {
    const Disc disc(radius);
    const Pixel centre{20, 24};
    // The second band starts at the centre's row, so the walk has to begin in the middle of the
    // disc's table and not at its first row.
    for (const RowBand band : {RowBand{kSide, 0, kSide}, RowBand{kSide, 24, 7}}) {
      SCOPED_TRACE("radius " + std::to_string(radius) + ", rows from " + std::to_string(band.top));
      std::map<std::pair<int, int>, int> traced;
      trace_circle(band, centre, radius, [&](int row, int column, double coverage) {
        // Covers that round to 0 are dropped on both sides, leaving only pixels with ink to
        // compare.
        if (cover_of_area(coverage) > 0) traced[{row, column}] = cover_of_area(coverage);
      });
      std::map<std::pair<int, int>, int> told;
      disc.for_each_row(centre, band.top, band.top + band.height,
                        [&](int row, int first, const std::uint16_t* cover, int count) {
                          for (int i = 0; i < count; ++i) {
                            // for_each_row limits rows but not columns: with radius 30 around
                            // column 20 it starts left of column 0, so the columns are cut here.
                            if (first + i >= 0 && first + i < kSide && cover[i] > 0) {
                              told[{row, first + i}] = cover[i];
                            }
                          }
                        });
      // Without this, two empty maps would pass as equal.
      EXPECT_FALSE(traced.empty());
      EXPECT_EQ(told, traced);
    }
  }
}

// trace_segment tells each pixel draw_segment draws, with the coverage it draws it with: drawing
// what it tells gives draw_segment's pixels, twice over too.
TEST(ShapeSegmentTest, TracingTellsWhatDrawSegmentDraws) {
  // Rims are blended by their cover as a fraction of kWholeCover, and runs are filled outright.
  // The canvas is held by reference and has to outlive the painter.
  struct Painter final : SegmentSink {
    Canvas& canvas;
    explicit Painter(Canvas& target) : canvas(target) {}
    void rims(int row, int begin, int end, const std::uint16_t* cover) override {
      for (int column = begin; column < end; ++column) {
        blend(canvas, column, row, kWhite, static_cast<float>(cover[column - begin]) / kWholeCover);
      }
    }
    void run(int row, int begin, int end) override { canvas.fill_span(row, begin, end, kWhite); }
  };
  for (const SegmentCase& c : kSegments) {
    Canvas drawn(kSide, 0, kSide, Rgb{90, 40, 10});
    draw_segment(drawn, c.from, c.to, c.width, kWhite);
    // The second pass blends over rims that are already partly white, so it also compares how
    // repeated blending rounds.
    draw_segment(drawn, c.from, c.to, c.width, kWhite);
    Canvas traced(kSide, 0, kSide, Rgb{90, 40, 10});
    Painter painter(traced);
    trace_segment(RowBand{kSide, 0, kSide}, c.from, c.to, c.width, painter);
    trace_segment(RowBand{kSide, 0, kSide}, c.from, c.to, c.width, painter);
    for (int row = 0; row < kSide; ++row) {
      for (int column = 0; column < kSide; ++column) {
        ASSERT_EQ(traced.pixel(column, row), drawn.pixel(column, row)) << column << "," << row;
      }
    }
  }
}

TEST(ShapeBandTest, BandsMatchTheFullCanvas) {
  const auto draw = [](Canvas& canvas) {
    for (const SegmentCase& c : kSegments) draw_segment(canvas, c.from, c.to, c.width, kWhite);
    for (const CircleCase& c : kCircles) fill_circle(canvas, c.centre, c.radius, Rgb{255, 0, 0});
  };
  Canvas full(kSide, 0, kSide, kBlack);
  draw(full);
  constexpr int kBand = 7;
  Canvas band(kSide, 0, kBand, kBlack);
  // 48 is not a multiple of 7: the last band starts at row 42 and reaches one row past the full
  // canvas, which the min below leaves out.
  for (int top = 0; top < kSide; top += kBand) {
    band.move_to(top);
    // Blending depends on what lies beneath, so the reused band has to start from the same black
    // as the full canvas.
    band.fill(kBlack);
    draw(band);
    for (int row = top; row < std::min(top + kBand, kSide); ++row) {
      for (int column = 0; column < kSide; ++column) {
        EXPECT_EQ(band.pixel(column, row), full.pixel(column, row)) << column << "," << row;
      }
    }
  }
  // A canvas without rows has nothing to compare; drawing on it only has to finish, which for
  // segments is the early return on zero height.
  Canvas flat(kSide, 30, 0, kBlack);
  draw(flat);
}

}  // namespace
}  // namespace loopcheck
