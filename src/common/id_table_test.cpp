#include "common/id_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace loopcheck {
namespace {

// Identifiers that all fall into slot 0 of any table under Fibonacci hashing, the multiplication
// by 2^64 / golden ratio whose high bits pick the slot: multiplied, each is a small j, so those
// bits are all zero.
std::vector<std::uint64_t> colliding_under_fibonacci(std::size_t count) {
  // The inverse of 0x9E3779B97F4A7C15 modulo 2^64.
  constexpr std::uint64_t kInverse = 0xF1DE83E19937733Du;
  static_assert(kInverse * 0x9E3779B97F4A7C15u == 1);
  std::vector<std::uint64_t> ids;
  for (std::uint64_t j = 1; j <= count; ++j) ids.push_back(j * kInverse);
  return ids;
}

// Reads keys back for the table, counting how many slots of keys it compares.
struct Keys {
  std::vector<std::uint64_t> ids;
  mutable std::size_t reads = 0;
  std::uint64_t operator()(std::uint32_t value) const {
    ++reads;
    return ids[value];
  }
};

TEST(IdTable, FindsWhatWasInsertedAndNothingElse) {
  Keys keys{{0, 1, 18446744073709551615u, 42, 7}};
  IdTable table(2, 5);  // grows on the way
  for (std::uint32_t i = 0; i < keys.ids.size(); ++i) {
    EXPECT_EQ(table.insert(keys.ids[i], i, keys), i);
  }
  // A key held already keeps its first value.
  keys.ids.push_back(42);
  EXPECT_EQ(table.insert(42, 5, keys), 3u);
  EXPECT_EQ(table.size(), 5u);
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(table.find(keys.ids[i], keys), i);
  for (const std::uint64_t absent : {2u, 41u, 43u, 1000u}) {
    EXPECT_EQ(table.find(absent, keys), IdTable::kMissing) << absent;
  }
}

// Ids that one fixed hash sends to one slot spread like any others under each seed: no probe
// walks far, where a fixed Fibonacci hash would walk past every one of them.
TEST(IdTable, IdsThatCollideUnderAFixedHashSpreadUnderEverySeed) {
  const Keys keys{colliding_under_fibonacci(4000)};
  for (const std::uint64_t seed :
       {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{0x9E3779B97F4A7C15u},
        std::uint64_t{18446744073709551615u}}) {
    SCOPED_TRACE(seed);
    IdTable table(keys.ids.size(), seed);
    for (std::uint32_t i = 0; i < keys.ids.size(); ++i) table.insert(keys.ids[i], i, keys);
    std::size_t longest = 0;
    for (std::uint32_t i = 0; i < keys.ids.size(); ++i) {
      keys.reads = 0;
      ASSERT_EQ(table.find(keys.ids[i], keys), i);
      longest = std::max(longest, keys.reads);
    }
    // Under a random hash at this load, the longest probe is a few dozen slots at most; a fixed
    // hash that sends them all to one slot makes it thousands.
    EXPECT_LT(longest, 64u);
  }
}

TEST(IdTable, SeedsDrawnForTwoTablesDiffer) {
  // Two draws of 64 bits agree by chance once in 2^64 runs.
  EXPECT_NE(draw_seed(), draw_seed());
}

}  // namespace
}  // namespace loopcheck
