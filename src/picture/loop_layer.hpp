#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/result.hpp"
#include "input/graph.hpp"
#include "picture/canvas.hpp"
#include "picture/font.hpp"
#include "picture/shapes.hpp"
#include "search/find_loops.hpp"

namespace loopcheck {

// The nodes as the loops meet them: each distinct identifier that has a place in the picture, with
// its pixel and the records of the node list that carry it, in list order.
struct PlacedNode {
  std::uint64_t id = 0;
  Pixel at{};
  std::vector<std::size_t> records;
};

// Where the loops' markers and segments go.
struct LoopScene {
  const std::vector<Node>& nodes;
  const std::vector<PlacedNode>& placed;
  // For each position of the path, its identifier's index in `placed`, or kUnplaced.
  const std::vector<std::uint32_t>& path_places;
  static constexpr std::uint32_t kUnplaced = 0xFFFFFFFF;
};

// Draws every good loop over the graph area, in order: its segments, then a marker for each
// record that carries one of its identifiers, in node-list order. The first
// `plain_marker_draws` markers are drawn one by one as they come; past them, each loop is drawn
// from what it changes (see loop_layer.cpp), which pays once loops come by the thousand. Every
// label must have been drawn once before, so that no text can fail here for the first time.
Status draw_loops(Canvas& canvas, const Disc& circle, PictureFonts& fonts, const LoopScene& scene,
                  std::span<const LoopWindow> good_loops, std::size_t plain_marker_draws);

}  // namespace loopcheck
