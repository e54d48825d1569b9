#include "picture/raster/edge_layer.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "picture/raster/shapes.hpp"
#include "tests/plain_picture.hpp"

namespace loopcheck {
namespace {

using testing_support::draw_segment;

constexpr Rgb kUnder{38, 38, 36};
constexpr Rgb kEdge{72, 72, 68};
constexpr int kSide = 64;

struct Drawing {
  Pixel from;
  Pixel to;
  std::uint64_t times;
};

Canvas layer_of(const std::vector<Drawing>& drawings, const Compositor* over = nullptr) {
  Canvas canvas(kSide, 0, kSide, kUnder);
  EdgeLayer layer(kSide, kSide);
  layer.start(0, kSide, over);
  for (const Drawing& d : drawings) layer.add(d.from, d.to, 4, d.times);
  layer.finish(canvas, EdgeShades(kUnder, kEdge));
  return canvas;
}

void expect_same(const Canvas& a, const Canvas& b) {
  for (int row = 0; row < kSide; ++row) {
    for (int column = 0; column < kSide; ++column) {
      ASSERT_EQ(a.pixel(column, row), b.pixel(column, row)) << column << ", " << row;
    }
  }
}

// A pixel covered by c, then by c again, keeps (1 - c) and then (1 - c)^2 of what lies under it.
// Past the depth where less than 1/128 shows, it is the edge colour.
TEST(EdgeShades, LeaveTheProductOfWhatEachDrawingLeaves) {
  const EdgeShades shades(kUnder, kEdge);
  const std::uint32_t once = edge_depth(cover_of_area(0.4));
  EXPECT_EQ(shades.at(once), (Rgb{52, 52, 49}));      // 0.6 of the background
  EXPECT_EQ(shades.at(2 * once), (Rgb{60, 60, 56}));  // 0.36 of it
  EXPECT_EQ(shades.at(edge_depth(4096)), kEdge);
  EXPECT_EQ(shades.at(kOpaqueDepth - 1), kEdge);
  // Coverage is taken to 4096ths: under half of one counts as none. From 127/128 on a pixel is
  // opaque.
  EXPECT_EQ(edge_depth(cover_of_area(0.49 / 4096)), 0u);
  EXPECT_GT(edge_depth(cover_of_area(0.51 / 4096)), 0u);
  EXPECT_LT(edge_depth(4096 - 64), kOpaqueDepth);
  EXPECT_EQ(edge_depth(4096 - 32), kOpaqueDepth);
}

// Segments that cross and repeat give the same pixels in any order, either way round, drawn
// once with a count or one drawing at a time.
TEST(EdgeLayer, IsSetByTheSegmentsWhateverTheirOrder) {
  const std::vector<Drawing> counted = {{{3, 5}, {60, 40}, 3},
                                        {{60, 2}, {4, 58}, 1},
                                        {{30, 0}, {31, 63}, 200},
                                        {{0, 20}, {63, 21}, 2}};
  std::vector<Drawing> single;
  for (auto d = counted.rbegin(); d != counted.rend(); ++d) {
    for (std::uint64_t time = 0; time < d->times; ++time) {
      single.push_back(time % 2 == 0 ? Drawing{d->to, d->from, 1} : Drawing{d->from, d->to, 1});
    }
  }
  expect_same(layer_of(counted), layer_of(single));
  // However many times it is drawn, a pixel a segment covers in part ends opaque.
  const Canvas many = layer_of({{{2, 30}, {61, 30}, std::uint64_t{1} << 40}});
  EXPECT_EQ(many.pixel(30, 28), kEdge);
  EXPECT_EQ(many.pixel(30, 27), kUnder);
}

// Drawn once where nothing else lies, a segment is within a step of blending its coverage onto
// the background. The upright ones reach only the last column of one tile of 16, 15, or the first
// of another, 48, with a rim of half a pixel.
TEST(EdgeLayer, ASingleSegmentIsWithinAStepOfBlendingIt) {
  for (const Drawing& d : {Drawing{{3, 5}, {60, 40}, 1}, Drawing{{10, 10}, {50, 11}, 1},
                           Drawing{{20, 60}, {21, 2}, 1}, Drawing{{5, 30}, {58, 30}, 1},
                           Drawing{{17, 8}, {17, 56}, 1}, Drawing{{46, 8}, {46, 56}, 1}}) {
    Canvas blended(kSide, 0, kSide, kUnder);
    draw_segment(blended, d.from, d.to, 4, kEdge);
    const Canvas layered = layer_of({d});
    for (int row = 0; row < kSide; ++row) {
      for (int column = 0; column < kSide; ++column) {
        const Rgb a = blended.pixel(column, row);
        const Rgb b = layered.pixel(column, row);
        ASSERT_LE(std::abs(a.r - b.r), 1) << column << ", " << row;
        ASSERT_LE(std::abs(a.b - b.b), 1) << column << ", " << row;
      }
    }
  }
}

// A band whose last tile is cut short gives the pixels a wider band gives.
TEST(EdgeLayer, ABandEndingInsideATileDrawsAsAWiderOne) {
  const auto draw = [](int width) {
    Canvas canvas(width, 0, 40, kUnder);
    EdgeLayer layer(width, 40);
    layer.start(0, 40, nullptr);
    layer.add({2, 3}, {69, 36}, 4, 1);
    layer.add({69, 2}, {60, 39}, 4, 2);
    layer.add({69, 5}, {69, 35}, 4, 1);
    layer.finish(canvas, EdgeShades(kUnder, kEdge));
    return canvas;
  };
  const Canvas cut = draw(70);
  const Canvas wide = draw(96);
  for (int row = 0; row < 40; ++row) {
    for (int column = 0; column < 70; ++column) {
      ASSERT_EQ(cut.pixel(column, row), wide.pixel(column, row)) << column << ", " << row;
    }
  }
  EXPECT_EQ(cut.pixel(69, 20), kEdge);
}

// Over a compositor, only the pixels it leaves open take edges; the others keep what the canvas
// holds, down to the first pixel that is open.
TEST(EdgeLayer, TakesOnlyThePixelsLeftOpenOverIt) {
  Compositor over(kSide, kSide);
  over.start(0, kSide);
  over.reach(0, kSide, 0, kSide);
  for (int row = 0; row < kSide; ++row) {
    for (int column = 0; column < 32; ++column) over.add(column, row, 4096, kEdge);
  }
  const std::vector<Drawing> drawings = {{{2, 30}, {61, 30}, 1}};
  const Canvas masked = layer_of(drawings, &over);
  const Canvas whole = layer_of(drawings);
  for (int column = 0; column < kSide; ++column) {
    EXPECT_EQ(masked.pixel(column, 30), column < 32 ? kUnder : whole.pixel(column, 30)) << column;
  }
  EXPECT_EQ(masked.pixel(32, 30), kEdge);
}

}  // namespace
}  // namespace loopcheck
