#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "common/task_group.hpp"
#include "input/graph.hpp"
#include "picture/canvas.hpp"
#include "picture/font.hpp"
#include "picture/layout.hpp"
#include "picture/picture_constants.hpp"
#include "picture/shapes.hpp"
#include "search/find_loops.hpp"

namespace loopcheck {

// Maps chart units (0 to 800, y upward) onto the plotting area, columns and rows 10 to 789.
Pixel to_pixel(Position position);

// The top-left corner of the label of a marker centred at `at`.
Pixel label_anchor(Pixel at);

// `circle` (of radius 30) in `colour` at `at`, with the node's id over it in bold.
Status draw_node_marker(Canvas& canvas, const Disc& circle, PictureFonts& fonts, const Node& node,
                        Pixel at, Rgb colour);

// How many loop markers are drawn one by one before the loops are drawn from what changes.
inline constexpr std::size_t kPlainMarkerDraws = 2048;

// The layers of the graph area, in order: every edge, every node marker, then each good loop's
// segments and markers; the loops are windows of `path`. Stops at the first failing text.
Status draw_graph(Canvas& canvas, PictureFonts& fonts, const std::vector<Node>& nodes,
                  const Positions& positions, std::span<const std::uint64_t> path,
                  std::span<const LoopWindow> good_loops,
                  std::size_t plain_marker_draws = kPlainMarkerDraws);

// How many steps the good loops take in all, or how many connections the nodes hold (each an
// edge across the circle), before the graph area is drawn in two parts: below them, the second
// part's setting up costs more than it gives.
inline constexpr std::size_t kSharedDrawingSteps = std::size_t{1} << 14;
inline constexpr std::size_t kSharedDrawingConnections = 4096;

// Draws the graph area as draw_graph does, on `canvas`, which is filled with `background`. When
// the loops take at least kSharedDrawingSteps steps, or the nodes hold kSharedDrawingConnections
// connections, the upper and the lower rows are drawn apart, the lower on another thread of `pool`
// where one is free, with fonts of its own: a pixel's drawing depends on that pixel alone, so
// each part comes out as in a drawing of the whole.
Status draw_graph_area(ThreadPool& pool, Canvas& canvas, Rgb background, PictureFonts& fonts,
                       const std::vector<Node>& nodes, const Positions& positions,
                       std::span<const std::uint64_t> path, std::span<const LoopWindow> good_loops);

}  // namespace loopcheck
