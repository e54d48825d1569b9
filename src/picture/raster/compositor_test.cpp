#include "picture/raster/compositor.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "picture/raster/canvas.hpp"

namespace loopcheck {
namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{255, 0, 0};
constexpr int kWidth = 130;

// A cover under 1/512 of a pixel changes nothing; from 1/512 on, an open pixel changes.
TEST(Compositor, ASpanChangesOpenPixelsFromTheSmallestCoverThatCounts) {
  Compositor compositor(kWidth, 16);
  compositor.start(0, 16);
  ASSERT_TRUE(compositor.reach(0, 16, 0, kWidth));
  const std::vector<std::uint16_t> faint = {0, 7, 7};
  EXPECT_FALSE(
      compositor.add_span(3, 10, 13, kWhite, [&](int column) { return faint[column - 10]; }));
  const std::vector<std::uint16_t> least = {7, 8};
  EXPECT_TRUE(
      compositor.add_span(3, 20, 22, kWhite, [&](int column) { return least[column - 20]; }));
  EXPECT_FALSE(compositor.add(20, 3, 7, kWhite));
  EXPECT_TRUE(compositor.add(20, 3, 8, kWhite));
}

// A run covered whole closes its pixels, across the word of columns 0 to 63 and the next: a later
// span changes the open pixels beside them alone, and half of it leaves half of the background.
TEST(Compositor, ASpanOverARunCoveredWholeChangesOnlyThePixelsLeftOpen) {
  Compositor compositor(kWidth, 16);
  compositor.start(16, 16);
  ASSERT_TRUE(compositor.reach(16, 32, 0, kWidth));
  const auto whole = [](int) { return std::uint32_t{4096}; };
  const auto half = [](int) { return std::uint32_t{2048}; };
  EXPECT_TRUE(compositor.add_span(20, 60, 70, kRed, whole));
  EXPECT_FALSE(compositor.add_span(20, 60, 70, kWhite, half));
  EXPECT_FALSE(compositor.add(63, 20, 4096, kWhite));
  EXPECT_TRUE(compositor.add_span(20, 50, 80, kWhite, half));
  Canvas canvas(kWidth, 16, 16, kBlack);
  compositor.finish(canvas, kBlack);
  for (const int column : {50, 59, 70, 79}) {
    EXPECT_EQ(canvas.pixel(column, 20), (Rgb{128, 128, 128})) << column;
  }
  for (const int column : {60, 63, 64, 69}) EXPECT_EQ(canvas.pixel(column, 20), kRed) << column;
  for (const int column : {49, 80}) EXPECT_EQ(canvas.pixel(column, 20), kBlack) << column;
  EXPECT_EQ(canvas.pixel(60, 21), kBlack);
}

}  // namespace
}  // namespace loopcheck
