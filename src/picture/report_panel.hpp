#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "picture/raster/canvas.hpp"
#include "picture/text/font.hpp"
#include "report/report.hpp"

namespace loopcheck {

// The report text in the panel below the graph area. Drawing the panel lays each line out and
// renders its glyphs, which is where text fails; the pixels are painted band by band while the
// picture is written, so a picture of any height needs only one band in memory.
class ReportPanel {
 public:
  // The report must outlive the panel.
  explicit ReportPanel(const Report& report) : report_(report) {}

  std::size_t line_count() const { return report_.line_count(); }

  // Paints the part of every line laid out so far that falls into `band`, and into `clip` where
  // it is given.
  void paint(Canvas& band, const PixelBox* clip = nullptr) const;
  // Where painting the line spacing of rows from `top` gives other pixels than painting the line
  // spacing above it gives, row for row, when each holds one whole line: the box outside which
  // the two are alike, empty where they are alike throughout. None where they do not hold one
  // line each.
  std::optional<PixelBox> change_from_band_above(int top) const;
  // Whether row `row`, below the graph area, has the pixels of the row a line spacing above it,
  // also below the graph area: no line reaches either, or the lines that reach it draw what the
  // lines before them draw.
  bool repeats_row_above(int row) const;
  // The first row below the graph area at which a line's glyph boxes start.
  int first_band_end() const;

 private:
  friend Status draw_report_panel(ReportPanel& panel, PictureFonts& fonts);

  // The lines, as [first, end), whose glyph boxes reach into rows [top, top + height).
  std::pair<std::size_t, std::size_t> lines_reaching(long long top, long long height) const;

  const Report& report_;
  Font* font_ = nullptr;
  // Lines laid out whole, then how many bytes of the next one were laid out before a failure.
  std::size_t lines_drawn_ = 0;
  std::size_t partial_bytes_ = 0;
  // Where a line draws other pixels than the line before it does one line spacing higher: from
  // column `left` on, in rows [top, bottom) counted from the line's anchor row. Nowhere where the
  // two draw alike, as long lines that differ only past the right edge do.
  // A glyph box spans a few dozen rows and the picture 800 columns, so 16 bits hold each field.
  struct Change {
    std::int16_t left;
    std::int16_t top;
    std::int16_t bottom;
    bool none() const { return top >= bottom; }
  };
  // Per line laid out whole: the bytes that draw within the picture's width, and where it draws
  // other pixels than the line before it.
  std::vector<std::size_t> drawn_bytes_;
  std::vector<Change> changes_;
};

// Draws the panel: lays line i of the report out at column 20, row 830 + 40 i, one line at a
// time, for ReportPanel::paint to paint; the first line that fails ends the drawing, with what
// came before the failing character laid out.
Status draw_report_panel(ReportPanel& panel, PictureFonts& fonts);

}  // namespace loopcheck
