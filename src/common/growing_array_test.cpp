#include "common/growing_array.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

namespace loopcheck {
namespace {

// Past the size from which a block is mapped rather than allocated, through growth, a shrink
// and a move, every value stays where it was put.
TEST(GrowingArray, KeepsEveryValueThroughGrowingShrinkingAndMoving) {
  for (const std::size_t count :
       {std::size_t{0}, std::size_t{1}, std::size_t{17}, std::size_t{131'071}, std::size_t{131'072},
        std::size_t{700'001}}) {
    SCOPED_TRACE(count);
    GrowingArray<std::uint64_t> values;
    for (std::size_t i = 0; i < count; ++i) values.push_back(i * 0x9E3779B97F4A7C15u);
    values.shrink();
    GrowingArray<std::uint64_t> moved(std::move(values));
    EXPECT_TRUE(values.empty());
    ASSERT_EQ(moved.size(), count);
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(moved[i], i * 0x9E3779B97F4A7C15u);
    // Growing again after the shrink keeps what is there too.
    moved.push_back(7);
    ASSERT_EQ(moved.size(), count + 1);
    EXPECT_EQ(moved[count], 7u);
    if (count > 0) {
      EXPECT_EQ(moved[count - 1], (count - 1) * 0x9E3779B97F4A7C15u);
    }
  }
}

}  // namespace
}  // namespace loopcheck
