#pragma once
// The picture being made, and its writing to a PNG file.

#include <cstdint>
#include <string>

#include "common/result.hpp"
#include "common/task_group.hpp"
#include "picture/raster/canvas.hpp"
#include "picture/report_panel.hpp"

namespace loopcheck {

// The picture being made: the graph area in memory and the report panel below it, `height` rows
// in all.
struct Picture {
  Canvas graph_area;
  ReportPanel panel;
  std::uint32_t height;
};

// Writes the whole picture, all its rows, to `path`, painting the report panel band by band as
// its rows are written; a tall picture's rows are coded in pieces, as jobs of `pool`.
Status save_picture(ThreadPool& pool, const Picture& picture, const std::string& path);

}  // namespace loopcheck
