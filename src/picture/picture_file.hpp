#pragma once
// The picture being made, and its writing to a PNG file.

#include <cstdint>
#include <string>

#include "common/result.hpp"
#include "picture/canvas.hpp"
#include "picture/report_panel.hpp"

namespace loopcheck {

// The picture being made: the graph area in memory and the report panel below it.
struct Picture {
  Canvas graph_area;
  ReportPanel panel;
  std::uint32_t height;
};

// Writes the whole picture, all `height` rows, to `path` as a PNG; the report panel is painted
// band by band as its rows are written.
Status save_picture(const Picture& picture, const std::string& path);

}  // namespace loopcheck
