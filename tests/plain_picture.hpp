#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/result.hpp"
#include "input/graph.hpp"
#include "picture/raster/canvas.hpp"
#include "picture/text/font.hpp"
#include "picture/layout.hpp"
#include "picture/raster/canvas.hpp"
#include "search/find_loops.hpp"

namespace loopcheck::testing_support {

// The graph area as the picture's contract describes it, drawn the plain way: the edges painted
// in order, one over the other, by the shape functions themselves; then the markers and loops,
// each shape traced one by one from the last to the first and composed pixel by pixel over them,
// nothing merged, skipped or cut into bands. The drawing the tool does must give the same pixels.
Status draw_graph_plain(Canvas& canvas, Rgb background, PictureFonts& fonts,
                        const NodeList& nodes, const Positions& positions,
                        std::span<const std::uint64_t> path,
                        std::span<const LoopWindow> good_loops);

}  // namespace loopcheck::testing_support
