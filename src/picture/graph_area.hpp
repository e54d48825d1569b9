#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "common/result.hpp"
#include "common/task_group.hpp"
#include "input/graph.hpp"
#include "picture/layout.hpp"
#include "picture/raster/canvas.hpp"
#include "picture/text/font.hpp"
#include "search/find_loops.hpp"

namespace loopcheck {

// Maps chart units (0 to 800, y upward) onto the plotting area, columns and rows 10 to 789; far
// off the chart, onto 16-bit numbers.
Pixel to_pixel(Position position);

// With this much to draw or more (edges, node records and loop steps), each band draws its edges
// last, where what lies over them leaves them showing; with less, they come first, as fonts open.
inline constexpr std::size_t kSharedDrawing = 20'000;

// The layers of the graph area drawn on `canvas` (any band of rows, filled with `background`), in
// order: every edge, every node marker (a disc with the node's id over it in bold), then each good
// loop's segments and the markers of the records that carry its identifiers; the loops are windows
// of `path`. A label that cannot be drawn stops the drawing there, after what came before it.
// Made, it has learnt the labels, and its bands are jobs of `pool`, drawn while the thread that
// made it goes on, the same pixels on any number of threads. It takes `positions` over and needs
// `canvas`, `nodes` and `good_loops` until it is gone; leaving its scope drops the bands not begun
// and waits for the others.
class GraphAreaDrawing {
 public:
  GraphAreaDrawing(ThreadPool& pool, Canvas& canvas, Rgb background, PictureFonts& fonts,
                   const NodeList& nodes, Positions positions, std::span<const std::uint64_t> path,
                   std::span<const LoopWindow> good_loops,
                   std::size_t shared_drawing = kSharedDrawing);
  ~GraphAreaDrawing();

  // Whether every label could be drawn: the drawing stops at the first that cannot.
  const Status& labels() const;
  // Draws here the bands no thread has begun and waits for the others; how the drawing ended.
  Status finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace loopcheck
