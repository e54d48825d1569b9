#include "picture/picture_file.hpp"

#include "picture/picture_constants.hpp"
#include "picture/png/png_writer.hpp"

namespace loopcheck {

Status save_picture(ThreadPool& pool, const Picture& picture, const std::string& path) {
  // The panel is painted one line spacing at a time, in bands that start where a line's glyph
  // boxes start, so that each line is painted once. A band that would be painted just like the
  // one before it keeps that one's pixels. Rows that have the pixels of the rows a line spacing
  // above are told so, and the writer reuses their code.
  Canvas band(kPictureWidth, kGraphAreaHeight, kReportLineSpacing, kBackgroundColour);
  int band_end = kGraphAreaHeight;
  bool band_repeats = false;
  const RowSource rows = [&](std::uint32_t row_number) -> SourceRow {
    const auto row = static_cast<int>(row_number);
    if (row < kGraphAreaHeight) return picture.graph_area.row_data(row);
    if (row == band_end) {
      band_repeats =
          row - band.top() == kReportLineSpacing && picture.panel.repeats_band_above(row);
      band.move_to(row);
      if (!band_repeats) {
        band.fill(kBackgroundColour);
        picture.panel.paint(band);
      }
      band_end =
          row == kGraphAreaHeight ? picture.panel.first_band_end() : row + kReportLineSpacing;
      if (band_end == kGraphAreaHeight) band_end += kReportLineSpacing;
    }
    return {band.row_data(row), band_repeats || picture.panel.repeats_row_above(row)};
  };
  return write_png(pool, path, kPictureWidth, picture.height, rows, kReportLineSpacing);
}

}  // namespace loopcheck
