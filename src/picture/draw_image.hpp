#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.hpp"
#include "common/task_group.hpp"
#include "common/writer.hpp"
#include "input/graph.hpp"
#include "picture/text/font.hpp"
#include "report/report.hpp"
#include "search/find_loops.hpp"

namespace loopcheck {

// The picture every complete run writes, in the working directory.
inline constexpr const char* kPictureFile = "graph.png";

// Draws the graph, its good loops (windows of `path`) and the report into graph.png, in `fonts`,
// with jobs on `pool`, and prints "Graph saved to graph.png". Takes the nodes over and releases
// them before it returns.
Status draw_image(ThreadPool& pool, PictureFonts& fonts, NodeList nodes,
                  std::span<const std::uint64_t> path, std::span<const LoopWindow> good_loops,
                  const Report& report, Writer& out);

}  // namespace loopcheck
