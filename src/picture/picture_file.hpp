#pragma once
// The picture being made, and its writing to a PNG file.

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "picture/canvas.hpp"
#include "picture/png_writer.hpp"
#include "picture/report_panel.hpp"

namespace loopcheck {

// The picture being made: the graph area in memory and the report panel below it.
struct Picture {
  Canvas graph_area;
  ReportPanel panel;
  std::uint32_t height;
  // The panel painted whole, below the graph area, when it was painted ahead.
  std::optional<Canvas> painted_panel = std::nullopt;
};

// Whether the panel of a picture this tall is worth painting whole while the graph area is drawn,
// where a thread is free for it: the two threads that code a short picture's rows then share the
// panel's rows too, which otherwise the thread that paints them codes alone.
bool worth_painting_ahead(std::uint32_t picture_height);

// A writer made ready for a picture `height` rows high, before it is drawn.
PngWriter picture_writer(const std::string& path, std::uint32_t height);

// Writes the whole picture, all `height` rows, with `writer`, made by picture_writer for that
// height; the report panel, unless it was painted ahead, is painted band by band as its rows are
// written.
Status save_picture(const Picture& picture, PngWriter& writer);

}  // namespace loopcheck
