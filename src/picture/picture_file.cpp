#include "picture/picture_file.hpp"

#include <algorithm>
#include <optional>

#include "picture/picture_constants.hpp"
#include "picture/png/png_writer.hpp"

namespace loopcheck {

Status save_picture(ThreadPool& pool, const Picture& picture, const std::string& path) {
  // The panel is painted one line spacing at a time, in bands that start where a line's glyph
  // boxes start, so that each line is painted once. A band keeps the pixels of the one before it
  // where it would be painted just like it, and is painted only where it would not. Rows that have
  // the pixels of the rows a line spacing above are told so, and the writer reuses their code.
  Canvas band(kPictureWidth, kGraphAreaHeight, kReportLineSpacing, kBackgroundColour);
  int band_end = kGraphAreaHeight;
  bool band_repeats = false;
  const RowSource rows = [&](std::uint32_t row_number) -> SourceRow {
    const auto row = static_cast<int>(row_number);
    if (row < kGraphAreaHeight) return picture.graph_area.row_data(row);
    if (row == band_end) {
      // The band holds the pixels of the band above while it moves down by a line spacing.
      const std::optional<PixelBox> change = row - band.top() == kReportLineSpacing
                                                 ? picture.panel.change_from_band_above(row)
                                                 : std::nullopt;
      band.move_to(row);
      band_repeats = change && change->top >= change->bottom;
      if (!change) {
        band.fill(kBackgroundColour);
        picture.panel.paint(band);
      } else if (!band_repeats) {
        const auto left = static_cast<int>(change->left);
        const auto right = static_cast<int>(change->right);
        const auto top = std::max<long long>(change->top, row);
        const auto bottom = std::min<long long>(change->bottom, row + kReportLineSpacing);
        for (auto r = static_cast<int>(top); r < bottom; ++r) {
          band.fill_span(r, left, right, kBackgroundColour);
        }
        picture.panel.paint(band, &*change);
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
