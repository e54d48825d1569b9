#include "picture/report_panel.hpp"

#include <algorithm>

#include "picture/compose.hpp"
#include "picture/png_writer.hpp"
#include "picture/text.hpp"

namespace loopcheck {
namespace {

constexpr int kLineColumn = 20;
constexpr int kFirstLineRow = 830;
constexpr int kLineSpacing = 40;

Pixel line_anchor(std::size_t index) {
  return {kLineColumn, kFirstLineRow + kLineSpacing * static_cast<int>(index)};
}

}  // namespace

ReportPanel::ReportPanel(std::string_view report) : report_(report) {
  for (std::size_t start = 0; start < report.size();) {
    line_starts_.push_back(start);
    const std::size_t line_feed = report.find('\n', start);
    if (line_feed == std::string_view::npos) break;
    start = line_feed + 1;
  }
}

std::string_view ReportPanel::line(std::size_t index) const {
  const std::string_view rest = report_.substr(line_starts_[index]);
  return rest.substr(0, rest.find('\n'));
}

void ReportPanel::paint(Canvas& band) const {
  if (font_ == nullptr) return;
  const std::size_t reached = std::min(lines_drawn_ + (partial_bytes_ > 0 ? 1 : 0), line_count());
  // Only the lines whose glyph boxes reach into the band.
  const long long first_row = band.top() - font_->box_size() + font_->box_rise() - kFirstLineRow;
  const long long last_row = band.top() + band.height() + font_->box_rise() - kFirstLineRow;
  const auto first = static_cast<std::size_t>(std::max(0LL, first_row / kLineSpacing));
  const auto end =
      std::min(reached, static_cast<std::size_t>(std::max(0LL, last_row / kLineSpacing + 1)));
  for (std::size_t i = first; i < end; ++i) {
    std::string_view text = line(i);
    if (i == lines_drawn_) text = text.substr(0, partial_bytes_);
    // Every glyph of these lines rendered once already, so painting cannot fail.
    [[maybe_unused]] const Status painted =
        draw_text(band, *font_, line_anchor(i), text, kLabelColour);
  }
}

Status draw_report_panel(ReportPanel& panel, PictureFonts& fonts) {
  for (std::size_t i = 0; i < panel.line_count(); ++i) {
    auto opened = fonts.report_font();
    if (!opened) return opened.error();
    panel.font_ = opened.value();
    // Laying the line out on a canvas without rows renders its glyphs and draws nothing.
    Canvas nowhere(kPictureWidth, 0, 0, kBackgroundColour);
    std::size_t failed_at = 0;
    Status drawn =
        draw_text(nowhere, *panel.font_, line_anchor(i), panel.line(i), kLabelColour, &failed_at);
    if (!drawn) {
      panel.partial_bytes_ = failed_at;
      return drawn;
    }
    panel.lines_drawn_ = i + 1;
  }
  return {};
}

int ReportPanel::first_band_end() const {
  const int first_box_row = kFirstLineRow - (font_ != nullptr ? font_->box_rise() : 0);
  return kGraphAreaHeight + (first_box_row - kGraphAreaHeight) % kLineSpacing;
}

Status save_picture(const Picture& picture, const std::string& path) {
  // The panel is painted one line spacing at a time, in bands that start where a line's glyph
  // boxes start, so that each line is painted once.
  Canvas band(kPictureWidth, kGraphAreaHeight, kLineSpacing, kBackgroundColour);
  int band_end = kGraphAreaHeight;
  return write_png(path, kPictureWidth, picture.height, [&](std::uint32_t row_number) {
    const auto row = static_cast<int>(row_number);
    if (row < kGraphAreaHeight) return picture.graph_area.row_data(row);
    if (row == band_end) {
      band.move_to(row);
      band.fill(kBackgroundColour);
      picture.panel.paint(band);
      band_end = row == kGraphAreaHeight ? picture.panel.first_band_end() : row + kLineSpacing;
      if (band_end == kGraphAreaHeight) band_end += kLineSpacing;
    }
    return band.row_data(row);
  });
}

}  // namespace loopcheck
