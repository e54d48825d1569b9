#pragma once

#include <cstdint>
#include <vector>

#include "input/graph.hpp"

namespace loopcheck::testing_support {

// A node record written out, as tests state them.
struct NodeLine {
  std::uint64_t id = 0;
  std::vector<std::uint64_t> connections;
  friend bool operator==(const NodeLine&, const NodeLine&) = default;
};

// The node list of `lines`, in order, hashed with `seed`.
inline NodeList node_list(const std::vector<NodeLine>& lines, std::uint64_t seed = 1) {
  NodeRecords records;
  for (const NodeLine& line : lines) records.add(line.id, line.connections);
  return NodeList(std::move(records), seed);
}

// The records of `nodes` written out.
inline std::vector<NodeLine> lines_of(const NodeList& nodes) {
  std::vector<NodeLine> lines;
  for (const Node node : nodes) {
    lines.push_back({node.id, {node.connections.begin(), node.connections.end()}});
  }
  return lines;
}

}  // namespace loopcheck::testing_support
