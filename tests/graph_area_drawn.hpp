#pragma once

#include <cstdint>
#include <span>
#include <utility>

#include "picture/graph_area.hpp"

namespace loopcheck::testing_support {

// The graph area drawn whole on `canvas`, as the picture draws it: how the drawing ended.
inline Status draw_graph_area(ThreadPool& pool, Canvas& canvas, Rgb background, PictureFonts& fonts,
                              const NodeList& nodes, Positions positions,
                              std::span<const std::uint64_t> path,
                              std::span<const LoopWindow> good_loops,
                              std::size_t shared_drawing = kSharedDrawing) {
  GraphAreaDrawing drawing(pool, canvas, background, fonts, nodes, std::move(positions), path,
                           good_loops, shared_drawing);
  return drawing.finish();
}

}  // namespace loopcheck::testing_support
