#pragma once

#include <cstdint>
#include <vector>

namespace loopcheck {

// One node line of the data file: the node and the nodes it leads to, in the order written.
struct Node {
  std::uint64_t id = 0;
  std::vector<std::uint64_t> connections;
  friend bool operator==(const Node&, const Node&) = default;
};

// Everything the data file holds: its nodes in file order and the path to test.
struct Graph {
  std::vector<Node> nodes;
  std::vector<std::uint64_t> path_list;
};

}  // namespace loopcheck
