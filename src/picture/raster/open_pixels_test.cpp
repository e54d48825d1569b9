#include "picture/raster/open_pixels.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace loopcheck {
namespace {

constexpr int kWidth = 130;  // two whole words of 64 columns and two columns of a third

// Columns past either end of a row count as closed; closing a pixel closes it alone, on either
// side of a word's boundary.
TEST(OpenPixels, ARowIsOpenWithinItsColumnsUntilAPixelCloses) {
  OpenPixels open(kWidth, 20);
  open.start(100, 20);
  EXPECT_EQ(open.bits(119, -3), ~std::uint64_t{0} << 3);
  EXPECT_EQ(open.bits(119, 100), (std::uint64_t{1} << 30) - 1);
  EXPECT_EQ(open.bits(119, 128), 3u);
  EXPECT_EQ(open.bits(119, 130), 0u);
  EXPECT_EQ(open.bits(119, -64), 0u);
  open.close(63, 105);
  open.close(64, 105);
  EXPECT_FALSE(open.any_open(105, 106, 63, 65));
  EXPECT_TRUE(open.any_open(105, 106, 62, 65));
  EXPECT_TRUE(open.any_open(105, 106, 63, 66));
  EXPECT_TRUE(open.any_open(104, 106, 63, 65));
  EXPECT_FALSE(open.is_open(64, 105));
  EXPECT_TRUE(open.is_open(65, 105));
  EXPECT_EQ(open.bits(105, 60), ~std::uint64_t{0b11000});
  // A band started like another has its pixels open where that one has.
  OpenPixels like(kWidth, 20);
  like.start(100, 20, &open);
  EXPECT_FALSE(like.is_open(63, 105));
  EXPECT_TRUE(like.is_open(62, 105));
  EXPECT_EQ(like.bits(119, 128), 3u);
  // A new band opens every pixel again.
  open.start(100, 20);
  EXPECT_TRUE(open.is_open(64, 105));
}

// Each tile of 16 x 16 pixels under the range, cut to the band, is set up once, row by row; the
// answer is whether a pixel of the range itself is open.
TEST(OpenPixels, ReachSetsUpEachTileOnceAndTellsWhetherTheRangeIsOpen) {
  OpenPixels open(kWidth, 20);
  open.start(100, 20);
  std::vector<std::pair<int, int>> set_up;
  const auto note = [&](int y, int column) { set_up.emplace_back(y, column); };
  EXPECT_TRUE(open.reach(90, 101, 120, 200, note));
  ASSERT_EQ(set_up.size(), 32u);  // rows 0 to 15 of the tiles at columns 112 and 128
  EXPECT_EQ(set_up[0], std::make_pair(0, 112));
  EXPECT_EQ(set_up[31], std::make_pair(15, 128));
  EXPECT_TRUE(open.is_set_up(129, 115));
  EXPECT_FALSE(open.is_set_up(111, 100));
  EXPECT_FALSE(open.is_set_up(112, 116));
  set_up.clear();
  for (int column = 120; column < kWidth; ++column) open.close(column, 100);
  EXPECT_FALSE(open.reach(90, 101, 120, 200, note));
  EXPECT_TRUE(open.reach(90, 101, 111, 200, note));
  ASSERT_EQ(set_up.size(), 16u);  // the tile at column 96 alone is new
  EXPECT_EQ(set_up[0], std::make_pair(0, 96));
  // Rows past the band's, or no columns, reach nothing.
  EXPECT_FALSE(open.reach(120, 140, 0, kWidth, note));
  EXPECT_FALSE(open.reach(100, 120, 130, 140, note));
  EXPECT_EQ(set_up.size(), 16u);
}

}  // namespace
}  // namespace loopcheck
