/*
 * Checks how a band of picture rows is stored, filled, blended into and moved. Most tests build a
 * small canvas, which its constructor fills with one colour, draw with `blend` or `fill_span`, and
 * read the result back through `pixel` or `row_data`. Positions are picture coordinates
 * throughout, so a band that starts at row 10 is addressed with rows 10 and up. The blending
 * arithmetic is also run on three bare bytes and compared with `mix`, one channel at a time.
 */
#include "picture/raster/canvas.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <new>
#include <vector>

#include "tests/plain_picture.hpp"

namespace loopcheck {
namespace {

using testing_support::blend;
using testing_support::mix;

// Three different channel values, so that a swapped channel order shows up in the comparisons.
constexpr Rgb kGrey{10, 20, 30};
constexpr Rgb kWhite{255, 255, 255};

TEST(CanvasTest, BandMapsPictureRowsToItsBuffer) {
  Canvas canvas(4, 10, 3, kGrey);
  EXPECT_EQ(canvas.width(), 4);
  EXPECT_EQ(canvas.top(), 10);
  EXPECT_EQ(canvas.height(), 3);
  blend(canvas, 3, 12, kWhite, 1.0f);
  EXPECT_EQ(canvas.pixel(3, 12), kWhite);
  EXPECT_EQ(canvas.pixel(2, 12), kGrey);
  EXPECT_EQ(canvas.pixel(3, 11), kGrey);
  // Rows are contiguous RGB triples, and row_data addresses picture rows.
  const std::uint8_t* last = canvas.row_data(12);
  EXPECT_EQ(std::vector<std::uint8_t>(last, last + 12),
            (std::vector<std::uint8_t>{10, 20, 30, 10, 20, 30, 10, 20, 30, 255, 255, 255}));
  // Four pixels of three bytes make a row of 12 bytes, with no padding before the next row.
  EXPECT_EQ(canvas.row_data(11) + 12, last);
}

TEST(CanvasTest, ACanvasLargerThanTheAddressSpaceIsALackOfMemory) {
  // 3 * (2^31 - 1)^2 bytes: more than 64-bit machines can map, and more than size_t holds on
  // 32-bit ones.
  constexpr int kLargest = std::numeric_limits<int>::max();
  // The product is about 1.4e19, which still fits in 64 bits, so where size_t is that wide the
  // size check passes and the allocation itself has to throw.
  EXPECT_THROW(Canvas(kLargest, 0, kLargest, kGrey), std::bad_alloc);
}

TEST(CanvasTest, BlendRoundsToNearestAndClampsCoverage) {
  struct Case {
    std::uint8_t old_value;
    std::uint8_t target;
    float coverage;
    std::uint8_t expected;
  };
  // Halves round up in both directions: 0 to 255 and 255 to 0 at 0.5 both give 127.5, hence 128.
  // Coverage at or below 0 and NaN keep the old value; coverage of 1 or more gives the target.
  const Case cases[] = {
      {0, 255, 1.0f, 255},
      {0, 255, 0.5f, 128},
      {255, 0, 0.5f, 128},
      {200, 100, 0.25f, 175},
      {100, 0, 0.333f, 67},
      {0, 255, 0.001f, 0},
      {0, 255, 0.003f, 1},
      {10, 20, 0.0f, 10},
      {10, 20, -1.0f, 10},
      {10, 20, 2.0f, 20},
      {10, 20, std::numeric_limits<float>::quiet_NaN(), 10},
      {10, 20, std::numeric_limits<float>::infinity(), 20},
  };
  for (const Case& c : cases) {
    Canvas canvas(1, 0, 1, Rgb{c.old_value, c.old_value, c.old_value});
    blend(canvas, 0, 0, Rgb{c.target, c.target, c.target}, c.coverage);
    EXPECT_EQ(canvas.pixel(0, 0), (Rgb{c.expected, c.expected, c.expected}))
        << int{c.old_value} << " -> " << int{c.target} << " at " << c.coverage;
  }
  // Channels move independently, each toward its own target.
  Canvas canvas(1, 0, 1, Rgb{0, 100, 200});
  blend(canvas, 0, 0, Rgb{200, 100, 0}, 0.25f);
  EXPECT_EQ(canvas.pixel(0, 0), (Rgb{50, 100, 150}));
}

// Three channels blended at once must give what blending each on its own gives: every old value
// and target against coverages across (0, 1), rounding edges included.
TEST(CanvasTest, BlendingAPixelWholeAgreesWithEachChannel) {
  std::vector<float> coverages = {1e-6f, 0.001f, 0.002f, 0.25f, 0.5f, 0.75f, 0.999f, 0.99999f};
  for (int k = 1; k < 256; ++k) coverages.push_back(static_cast<float>(k) / 255.0f);
  for (const float coverage : coverages) {
    // Steps of 3 here and 5 below both land on 255, so both ends of the range are tried.
    for (int old = 0; old < 256; old += 3) {
      for (int target = 0; target < 256; target += 5) {
        const auto o = static_cast<std::uint8_t>(old);
        const auto t = static_cast<std::uint8_t>(target);
        // The channels get different pairs of old value and target, so a result stored in the
        // wrong channel is noticed.
        std::uint8_t pixel[3] = {o, static_cast<std::uint8_t>(255 - o), o};
        const Rgb colour{t, t, static_cast<std::uint8_t>(255 - t)};
        Canvas::blend_bytes(pixel, colour, coverage);
        ASSERT_EQ(pixel[0], mix(o, t, coverage)) << old << " " << target << " " << coverage;
        ASSERT_EQ(pixel[1], mix(static_cast<std::uint8_t>(255 - o), t, coverage));
        ASSERT_EQ(pixel[2], mix(o, static_cast<std::uint8_t>(255 - t), coverage));
      }
    }
  }
}

TEST(CanvasTest, DropsPixelsOutsideTheBand) {
  Canvas canvas(3, 5, 2, kGrey);
  // The first four lie one step past the left, right, top and bottom edges. The extreme values
  // catch int overflow, as in the smallest int minus the band's top row.
  const Pixel outside[] = {{-1, 5},
                           {3, 5},
                           {0, 4},
                           {0, 7},
                           {std::numeric_limits<int>::min(), 5},
                           {0, std::numeric_limits<int>::max()},
                           {0, std::numeric_limits<int>::min()}};
  for (const Pixel p : outside) blend(canvas, p.column, p.row, kWhite, 1.0f);
  // Checking the whole band catches wrapping too: column 3 of row 5 would be the bytes of column 0
  // in row 6.
  for (int row = 5; row < 7; ++row) {
    for (int column = 0; column < 3; ++column) EXPECT_EQ(canvas.pixel(column, row), kGrey);
  }
}

// Each run takes its own colour, cut to the band's columns; rows outside the band are ignored.
TEST(CanvasTest, FillSpanSetsTheColumnsOfTheRunInsideTheBand) {
  constexpr Rgb kRed{200, 0, 0};
  Canvas canvas(6, 5, 2, kGrey);
  canvas.fill_span(5, 2, 4, kRed);
  // The start is raised to 0, so only column 0 is painted.
  canvas.fill_span(6, -3, 1, kWhite);
  canvas.fill_span(6, 4, 100, kRed);
  canvas.fill_span(4, 0, 6, kWhite);
  canvas.fill_span(7, 0, 6, kWhite);
  // An empty run must leave column 3 red.
  canvas.fill_span(5, 3, 3, kWhite);
  const Rgb expected[2][6] = {{kGrey, kGrey, kRed, kRed, kGrey, kGrey},
                              {kWhite, kGrey, kGrey, kGrey, kRed, kRed}};
  for (int row = 5; row < 7; ++row) {
    for (int column = 0; column < 6; ++column) {
      EXPECT_EQ(canvas.pixel(column, row), expected[row - 5][column]) << column << "," << row;
    }
  }
}

TEST(CanvasTest, EmptyBandsAcceptDrawing) {
  // With no pixels to fill, painting has to return before it writes a first pixel.
  Canvas flat(5, 0, 0, kGrey);
  blend(flat, 0, 0, kWhite, 1.0f);
  flat.fill(kWhite);
  Canvas narrow(0, 0, 5, kGrey);
  blend(narrow, 0, 0, kWhite, 1.0f);
  EXPECT_EQ(flat.height(), 0);
  EXPECT_EQ(narrow.width(), 0);
}

TEST(CanvasTest, MoveToReusesTheBufferForLaterRows) {
  Canvas canvas(2, 0, 2, kGrey);
  // Only the top row number changes; the old pixels stay in the buffer until the fill below
  // replaces them.
  canvas.move_to(2);
  canvas.fill(kWhite);
  EXPECT_EQ(canvas.top(), 2);
  blend(canvas, 1, 3, kGrey, 1.0f);
  blend(canvas, 1, 1, kGrey, 1.0f);  // the previous band's rows are gone
  EXPECT_EQ(canvas.pixel(0, 2), kWhite);
  EXPECT_EQ(canvas.pixel(1, 2), kWhite);
  EXPECT_EQ(canvas.pixel(0, 3), kWhite);
  EXPECT_EQ(canvas.pixel(1, 3), kGrey);
}

}  // namespace
}  // namespace loopcheck
