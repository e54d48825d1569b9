#pragma once

#include <cstdint>
#include <vector>

#include "input/graph.hpp"

namespace loopcheck {

// A place in chart units: 0 to 800 on both axes, x to the right, y upward.
struct Position {
  double x = 0;
  double y = 0;
};

// Where each node identifier is drawn, kept by its place in the node list: only the places of
// identifiers, their first records, hold one.
class Positions {
 public:
  explicit Positions(const NodeList& nodes) : nodes_(&nodes), by_place_(nodes.size()) {}

  // The position of the identifier at `place`.
  Position operator[](std::uint32_t place) const { return by_place_[place]; }
  Position& operator[](std::uint32_t place) { return by_place_[place]; }

  // The position of `id`, or none when no record carries it.
  const Position* find(std::uint64_t id) const {
    const std::uint32_t place = nodes_->place(id);
    return place == NodeList::kNoPlace ? nullptr : &by_place_[place];
  }
  // The number of places, one for each record.
  std::size_t size() const { return by_place_.size(); }
  bool empty() const { return by_place_.empty(); }

 private:
  const NodeList* nodes_;
  std::vector<Position> by_place_;
};

// Spreads the records of `nodes` evenly around a circle of radius 300 about (400, 400),
// counter-clockwise from its rightmost point; a repeated identifier ends at its last record's
// place. The positions refer to `nodes`, which must outlive them.
Positions layout_circle(const NodeList& nodes);

}  // namespace loopcheck
