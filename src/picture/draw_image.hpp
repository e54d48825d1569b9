#pragma once

#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/writer.hpp"
#include "input/graph.hpp"
#include "search/find_loops.hpp"

namespace loopcheck {

// The picture every complete run writes, in the working directory.
inline constexpr const char* kPictureFile = "graph.png";

// Draws the graph, its good loops and the report text into graph.png and prints
// "Graph saved to graph.png". Takes its inputs over and releases them before it returns.
Status draw_image(std::vector<Node> nodes, std::vector<Loop> good_loops, std::string report,
                  Writer& out);

}  // namespace loopcheck
