#include "picture/picture_file.hpp"

#include <algorithm>

#include "picture/picture_constants.hpp"
#include "picture/png_writer.hpp"

namespace loopcheck {

Status save_picture(ThreadPool& pool, const Picture& picture, const std::string& path) {
  const auto graph_rows = static_cast<std::uint32_t>(kGraphAreaHeight);
  const std::uint32_t panel_rows = picture.height > graph_rows ? picture.height - graph_rows : 0;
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
  // The graph area's rows stay put, so another thread can code the first of them while this one
  // codes the rest and paints and codes the panel. The first rows take longer to code than as
  // many of the rest: half the graph area's rows and an eighth of the panel's came out best over
  // pictures of 1 to 25 report lines. The cut depends on the picture alone, so the file does too.
  const std::uint32_t rows_apart = std::min(graph_rows / 2 + panel_rows / 8, graph_rows);
  return write_png(pool, path, kPictureWidth, picture.height, rows, kPngPieceBytes, rows_apart);
}

}  // namespace loopcheck
