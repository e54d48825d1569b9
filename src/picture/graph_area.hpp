#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "common/result.hpp"
#include "common/task_group.hpp"
#include "input/graph.hpp"
#include "picture/layout.hpp"
#include "picture/raster/canvas.hpp"
#include "picture/text/font.hpp"
#include "search/find_loops.hpp"

namespace loopcheck {

// Maps chart units (0 to 800, y upward) onto the plotting area, columns and rows 10 to 789.
Pixel to_pixel(Position position);

// The top-left corner of the label of a marker centred at `at`.
Pixel label_anchor(Pixel at);

// How many rows each job of the graph area composes at a time; bands start at multiples of it.
inline constexpr int kGraphBandRows = 64;

// With at least this much to draw (edges, node records and loop steps together), the graph area
// is composed in bands as jobs, each band drawing its edges where its markers and loops leave
// them showing; below it, on the calling thread, the edges first.
inline constexpr std::size_t kSharedDrawing = 20'000;

// Draws the layers of the graph area on `canvas`, which is filled with `background`, in order:
// every edge, every node marker (a disc with the node's id over it in bold), then each good loop's
// segments and the markers of the records that carry its identifiers; the loops are windows of
// `path`. A label that cannot be drawn stops the drawing there: the picture holds what came before
// it. The canvas may be any band of rows; a large drawing is composed in bands as jobs of `pool`,
// with the same pixels. Takes `positions` over and lets them go as soon as it has the pixels.
Status draw_graph_area(ThreadPool& pool, Canvas& canvas, Rgb background, PictureFonts& fonts,
                       const NodeList& nodes, Positions positions,
                       std::span<const std::uint64_t> path, std::span<const LoopWindow> good_loops,
                       std::size_t shared_drawing = kSharedDrawing);

}  // namespace loopcheck
