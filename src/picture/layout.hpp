#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "input/graph.hpp"

namespace loopcheck {

// A place in chart units: 0 to 800 on both axes, x to the right, y upward.
struct Position {
  double x = 0;
  double y = 0;
};

// Where each node identifier is drawn.
using Positions = std::unordered_map<std::uint64_t, Position>;

// Spreads the records of `nodes` evenly around a circle of radius 300 about (400, 400),
// counter-clockwise from its rightmost point; a repeated identifier ends at its last record's
// place.
Positions layout_circle(const std::vector<Node>& nodes);

}  // namespace loopcheck
