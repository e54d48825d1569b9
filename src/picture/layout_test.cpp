/*
 * Lays out small node lists and compares positions, looked up by identifier, with fixed points on
 * the circle.
 */
#include "picture/layout.hpp"

#include <gtest/gtest.h>

namespace loopcheck {
namespace {

NodeList nodes_with_ids(std::vector<std::uint64_t> ids) {
  NodeRecords records;
  for (const std::uint64_t id : ids) records.end_record(id);
  return NodeList(std::move(records), 1);
}

void expect_at(const Positions& positions, std::uint64_t id, double x, double y) {
  SCOPED_TRACE(testing::Message() << "node " << id);
  const Position* at = positions.find(id);
  // Stops this helper before a null pointer is read; the calling test goes on.
  ASSERT_NE(at, nullptr);
  EXPECT_NEAR(at->x, x, 1e-4);
  EXPECT_NEAR(at->y, y, 1e-4);
}

TEST(LayoutCircle, SpreadsNodesCounterClockwiseFromTheRight) {
  EXPECT_TRUE(layout_circle(NodeList()).empty());

  // Kept in a variable because the positions point back to the list when find runs.
  const NodeList one = nodes_with_ids({9});
  expect_at(layout_circle(one), 9, 700, 400);

  const NodeList four_nodes = nodes_with_ids({1, 2, 3, 4});
  const Positions four = layout_circle(four_nodes);
  expect_at(four, 1, 700, 400);
  expect_at(four, 2, 400, 700);
  expect_at(four, 3, 100, 400);
  expect_at(four, 4, 400, 100);

  const NodeList six_nodes = nodes_with_ids({1, 2, 3, 4, 5, 6});
  const Positions six = layout_circle(six_nodes);
  expect_at(six, 2, 550, 659.8076);
  expect_at(six, 5, 250, 140.1924);
}

TEST(LayoutCircle, ARepeatedIdentifierTakesItsLastPlaceAndKeepsItsCount) {
  // Three records make steps of 120 degrees: identifier 2 sits at 120, and identifier 1 moves from
  // 0 to 240, its second record's angle.
  const NodeList nodes = nodes_with_ids({1, 2, 1});
  const Positions positions = layout_circle(nodes);
  EXPECT_EQ(positions.find(3), nullptr);
  expect_at(positions, 2, 250, 659.8076);
  expect_at(positions, 1, 250, 140.1924);
}

}  // namespace
}  // namespace loopcheck
