/*
 * Steps through the records in list order by equal angles and writes each point at its
 * identifier's place, so a later duplicate overwrites an earlier one.
 */
#include "picture/layout.hpp"

#include <cmath>

namespace loopcheck {

Positions layout_circle(const NodeList& nodes) {
  constexpr double kCentre = 400.0;
  constexpr double kRadius = 300.0;
  constexpr double kFullTurn = 6.283185307179586;

  Positions positions(nodes);
  // An empty list skips the loop, so zero never divides.
  const auto count = static_cast<double>(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    // Multiplying before dividing fixes the last bit of every place.
    const double angle = (static_cast<double>(i) * kFullTurn) / count;
    positions[nodes.record_place(i)] = {std::cos(angle) * kRadius + kCentre,
                                        std::sin(angle) * kRadius + kCentre};
  }
  return positions;
}

}  // namespace loopcheck
