#include "picture/picture_file.hpp"

#include <algorithm>

#include "picture/picture_constants.hpp"
#include "picture/png_writer.hpp"

namespace loopcheck {
namespace {

// A panel of this many rows or more (23 report lines) is worth painting ahead. Below that, the
// rows the second thread takes from the graph area keep the two threads about as even, and
// painting ahead cost up to 0.5 ms more on graphs of many connections.
constexpr std::uint32_t kPanelRowsPaintedAhead = 1000;

}  // namespace

bool worth_painting_ahead(std::uint32_t picture_height) {
  const auto graph_rows = static_cast<std::uint32_t>(kGraphAreaHeight);
  return picture_height >= graph_rows + kPanelRowsPaintedAhead &&
         !png_coded_in_pieces(kPictureWidth, picture_height, kPngPieceBytes);
}

PngWriter picture_writer(const std::string& path, std::uint32_t height) {
  return PngWriter(path, kPictureWidth, height, kPngPieceBytes);
}

Status save_picture(const Picture& picture, PngWriter& writer) {
  const auto graph_rows = static_cast<std::uint32_t>(kGraphAreaHeight);
  const std::uint32_t panel_rows = picture.height > graph_rows ? picture.height - graph_rows : 0;
  if (picture.painted_panel) {
    // Every row stays put: the second thread codes half the graph area's rows and five eighths
    // of the panel's, which evened the two out best.
    const RowSource rows = [&](std::uint32_t row_number) {
      const auto row = static_cast<int>(row_number);
      return row < kGraphAreaHeight ? picture.graph_area.row_data(row)
                                    : picture.painted_panel->row_data(row);
    };
    return writer.write(rows, graph_rows / 2 + panel_rows * 5 / 8);
  }
  // The panel is painted one line spacing at a time, in bands that start where a line's glyph
  // boxes start, so that each line is painted once. A band that would be painted just like the
  // one before it keeps that one's pixels.
  Canvas band(kPictureWidth, kGraphAreaHeight, kReportLineSpacing, kBackgroundColour);
  int band_end = kGraphAreaHeight;
  const RowSource rows = [&](std::uint32_t row_number) {
    const auto row = static_cast<int>(row_number);
    if (row < kGraphAreaHeight) return picture.graph_area.row_data(row);
    if (row == band_end) {
      const bool repeats =
          row - band.top() == kReportLineSpacing && picture.panel.repeats_band_above(row);
      band.move_to(row);
      if (!repeats) {
        band.fill(kBackgroundColour);
        picture.panel.paint(band);
      }
      band_end =
          row == kGraphAreaHeight ? picture.panel.first_band_end() : row + kReportLineSpacing;
      if (band_end == kGraphAreaHeight) band_end += kReportLineSpacing;
    }
    return band.row_data(row);
  };
  // The graph area's rows stay put, so a second thread can code the first of them while this one
  // codes the rest and paints and codes the panel. The first rows that thread codes take it
  // longer than this one takes for as many: half the graph area's rows and an eighth of the
  // panel's came out best over pictures of 1 to 25 report lines, and still did once the file was
  // created on a thread of its own.
  const std::uint32_t rows_apart = std::min(graph_rows / 2 + panel_rows / 8, graph_rows);
  return writer.write(rows, rows_apart);
}

}  // namespace loopcheck
