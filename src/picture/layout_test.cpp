/*
 * Checks the circle layout against fixed coordinates, to within 1e-4 because sines and cosines are
 * rounded.
 */
#include "picture/layout.hpp"

#include <gtest/gtest.h>

namespace loopcheck {
namespace {

std::vector<Node> nodes_with_ids(std::vector<std::uint64_t> ids) {
  std::vector<Node> nodes;
  for (const std::uint64_t id : ids) nodes.push_back({id, {}});
  return nodes;
}

void expect_at(const Positions& positions, std::uint64_t id, double x, double y) {
  SCOPED_TRACE(testing::Message() << "node " << id);
  // Leaves this helper before at() would throw for a missing identifier; the calling test goes on.
  ASSERT_EQ(positions.count(id), 1u);
  EXPECT_NEAR(positions.at(id).x, x, 1e-4);
  EXPECT_NEAR(positions.at(id).y, y, 1e-4);
}

TEST(LayoutCircle, SpreadsNodesCounterClockwiseFromTheRight) {
  EXPECT_TRUE(layout_circle({}).empty());

  expect_at(layout_circle(nodes_with_ids({9})), 9, 700, 400);

  const Positions four = layout_circle(nodes_with_ids({1, 2, 3, 4}));
  expect_at(four, 1, 700, 400);
  expect_at(four, 2, 400, 700);
  expect_at(four, 3, 100, 400);
  expect_at(four, 4, 400, 100);

  // Steps of 60 degrees: the second record stands at x = 400 + 300 * 0.5 = 550, the fifth at 240
  // degrees.
  const Positions six = layout_circle(nodes_with_ids({1, 2, 3, 4, 5, 6}));
  expect_at(six, 2, 550, 659.8076);
  expect_at(six, 5, 250, 140.1924);
}

TEST(LayoutCircle, ARepeatedIdentifierTakesItsLastPlaceAndKeepsItsCount) {
  // Three records make steps of 120 degrees, so identifier 1 moves from 0 to 240 degrees.
  const Positions positions = layout_circle(nodes_with_ids({1, 2, 1}));
  EXPECT_EQ(positions.size(), 2u);
  expect_at(positions, 2, 250, 659.8076);
  expect_at(positions, 1, 250, 140.1924);
}

}  // namespace
}  // namespace loopcheck
