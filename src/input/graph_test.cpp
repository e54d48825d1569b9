#include "input/graph.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "tests/node_lines.hpp"

namespace loopcheck {
namespace {

using testing_support::NodeLine;

TEST(NodeList, KeepsRecordsInOrderAndPlacesEachIdAtItsFirstRecord) {
  const std::vector<NodeLine> lines = {{5, {1, 2}}, {7, {}}, {5, {3}}, {0, {5, 5, 7}}, {7, {9}}};
  const NodeList nodes = testing_support::node_list(lines, 99);
  EXPECT_EQ(testing_support::lines_of(nodes), lines);
  const struct {
    std::uint64_t id;
    std::uint32_t first_record;
  } cases[] = {{5, 0}, {7, 1}, {0, 3}};
  for (const auto& c : cases) EXPECT_EQ(nodes.place(c.id), c.first_record) << c.id;
  for (const std::uint64_t absent : {1u, 2u, 3u, 9u}) {
    EXPECT_EQ(nodes.place(absent), NodeList::kNoPlace) << absent;
  }
}

// Each record knows the place of its identifier without a look-up: the first repeat comes at
// the start, in the middle, at the end, or not at all.
TEST(NodeList, EveryRecordKnowsItsPlace) {
  const struct {
    std::vector<std::uint64_t> ids;
    std::vector<std::uint32_t> places;
  } cases[] = {
      {{4, 8, 15}, {0, 1, 2}},
      {{4, 4, 8, 4}, {0, 0, 2, 0}},
      {{4, 8, 15, 8, 16}, {0, 1, 2, 1, 4}},
      {{4, 8, 15, 4}, {0, 1, 2, 0}},
  };
  for (const auto& c : cases) {
    std::vector<NodeLine> lines;
    for (const std::uint64_t id : c.ids) lines.push_back({id, {}});
    const NodeList nodes = testing_support::node_list(lines, 5);
    for (std::size_t record = 0; record < c.ids.size(); ++record) {
      EXPECT_EQ(nodes.record_place(record), c.places[record]) << c.ids.size() << ", " << record;
    }
  }
}

// Records past the first growths of their arrays, many of one id and many of others, each with
// its own run of connections.
TEST(NodeList, ManyRecordsKeepTheirOwnConnections) {
  NodeRecords records;
  std::vector<std::uint64_t> connections;
  for (std::uint64_t i = 0; i < 5000; ++i) {
    connections.assign(i % 4, i);
    records.add(i % 3 == 0 ? 1 : i, connections);
  }
  const NodeList nodes(std::move(records), 3);
  ASSERT_EQ(nodes.size(), 5000u);
  for (std::size_t i = 0; i < 5000; ++i) {
    const Node node = nodes[i];
    ASSERT_EQ(node.id, i % 3 == 0 ? 1 : i);
    ASSERT_EQ(node.connections.size(), i % 4);
    for (const std::uint64_t next : node.connections) ASSERT_EQ(next, i);
  }
  EXPECT_EQ(nodes.place(1), 0u);
  EXPECT_EQ(nodes.place(4999), 4999u);
  EXPECT_EQ(nodes.record_place(4998), 0u);
  EXPECT_EQ(nodes.record_place(4999), 4999u);
  EXPECT_EQ(nodes.place(3), NodeList::kNoPlace);
}

// Ends kept in 4 bits a record, so that the high bits are all notes: steps of every size, none
// included and ones that pass several multiples at once, give back every end as it was put.
TEST(RecordEnds, GiveBackEveryEndPastEveryMultipleOfTheirWidth) {
  std::mt19937_64 random(36);
  RecordEnds<4> ends;
  std::vector<std::size_t> plain;
  std::size_t end = 0;
  for (int i = 0; i < 2000; ++i) {
    const auto draw = static_cast<std::size_t>(random() % 8);
    end += draw == 0 ? 0 : draw < 6 ? draw : 16 * draw + static_cast<std::size_t>(random() % 16);
    ends.push_back(end);
    plain.push_back(end);
  }
  ends.shrink();
  ASSERT_EQ(ends.size(), plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) ASSERT_EQ(ends[i], plain[i]) << i;
}

}  // namespace
}  // namespace loopcheck
