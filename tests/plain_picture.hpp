#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.hpp"
#include "input/graph.hpp"
#include "picture/canvas.hpp"
#include "picture/font.hpp"
#include "picture/layout.hpp"
#include "search/find_loops.hpp"

namespace loopcheck::testing_support {

// The graph area as the picture's contract describes it, drawn the plain way: every shape of
// every layer, in order, listed pixel by pixel with its coverage, then composed one pixel at a time
// from the last shape to the first, nothing merged, skipped or cut into bands. The drawing the
// tool does must give the same pixels.
Status draw_graph_plain(Canvas& canvas, Rgb background, PictureFonts& fonts,
                        const std::vector<Node>& nodes, const Positions& positions,
                        std::span<const std::uint64_t> path,
                        std::span<const LoopWindow> good_loops);

}  // namespace loopcheck::testing_support
