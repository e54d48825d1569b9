#include "picture/report_panel.hpp"

#include <algorithm>
#include <climits>

#include "picture/picture_constants.hpp"
#include "picture/text/text.hpp"

namespace loopcheck {
namespace {

// Computed in 64 bits: a picture PNG can hold has its lines' rows within an int, and past them
// the row stays below the picture.
Pixel line_anchor(std::size_t index) {
  const long long row = kFirstReportRow + kReportLineSpacing * static_cast<long long>(index);
  return {kReportColumn, static_cast<int>(std::min<long long>(row, INT_MAX))};
}

}  // namespace

std::pair<std::size_t, std::size_t> ReportPanel::lines_reaching(long long top,
                                                                long long height) const {
  if (font_ == nullptr) return {0, 0};
  const std::size_t reached = std::min(lines_drawn_ + (partial_bytes_ > 0 ? 1 : 0), line_count());
  // Line i's boxes take rows [start + 40 i, start + 40 i + box size).
  const long long start = kFirstReportRow - font_->box_rise();
  const auto floor_div = [](long long a, long long b) { return a / b - (a % b < 0 ? 1 : 0); };
  const long long first = floor_div(top - font_->box_size() - start, kReportLineSpacing) + 1;
  const long long end = floor_div(top + height - 1 - start, kReportLineSpacing) + 1;
  const auto clamp = [reached](long long line) {
    return std::min(reached, static_cast<std::size_t>(std::max(0LL, line)));
  };
  return {clamp(first), std::max(clamp(first), clamp(end))};
}

void ReportPanel::paint(Canvas& band, const PixelBox* clip) const {
  if (font_ == nullptr) return;
  // Only the lines whose glyph boxes reach into the band.
  const auto [first, end] = lines_reaching(band.top(), band.height());
  std::string line;
  for (std::size_t i = first; i < end; ++i) {
    report_.line(i, line);
    const std::string_view text =
        std::string_view(line).substr(0, i == lines_drawn_ ? partial_bytes_ : drawn_bytes_[i]);
    // Every glyph of these lines rendered once already, so painting cannot fail.
    [[maybe_unused]] const Status painted =
        draw_text(band, *font_, line_anchor(i), text, kLabelColour, nullptr, clip);
  }
}

std::optional<PixelBox> ReportPanel::change_from_band_above(int top) const {
  const auto [first, end] = lines_reaching(top, kReportLineSpacing);
  if (end != first + 1 || first == 0 || first >= lines_drawn_) return std::nullopt;
  const auto above =
      lines_reaching(static_cast<long long>(top) - kReportLineSpacing, kReportLineSpacing);
  if (above.first != first - 1 || above.second != first) return std::nullopt;
  const Change& change = changes_[first];
  if (change.none()) return PixelBox{0, top, 0, top};
  const long long anchor_row = line_anchor(first).row;
  return PixelBox{change.left, anchor_row + change.top, kPictureWidth, anchor_row + change.bottom};
}

bool ReportPanel::repeats_row_above(int row) const {
  const long long above = static_cast<long long>(row) - kReportLineSpacing;
  if (above < kGraphAreaHeight) return false;
  const auto [first, end] = lines_reaching(row, 1);
  const auto [above_first, above_end] = lines_reaching(above, 1);
  if (first == end) return above_first == above_end;
  if (first == 0 || above_first != first - 1 || above_end != end - 1 || end > lines_drawn_) {
    return false;
  }
  for (std::size_t i = first; i < end; ++i) {
    if (!changes_[i].none()) return false;
  }
  return true;
}

Status draw_report_panel(ReportPanel& panel, PictureFonts& fonts) {
  std::string line;
  std::string previous;
  TextLayout layout;
  TextLayout previous_layout;
  for (std::size_t i = 0; i < panel.line_count(); ++i) {
    auto opened = fonts.report_font();
    if (!opened) return opened.error();
    panel.font_ = opened.value();
    // Laying the line out renders its glyphs; this is where a line fails.
    panel.report_.line(i, line);
    std::size_t failed_at = 0;
    const Pixel anchor = line_anchor(i);
    // Laid out from where it starts to differ from the line before it.
    const std::size_t shared =
        i == 0
            ? 0
            : static_cast<std::size_t>(
                  std::mismatch(line.begin(), line.end(), previous.begin(), previous.end()).first -
                  line.begin());
    const auto drawn =
        drawn_length(*panel.font_, anchor, line, kPictureWidth, &failed_at, TextWalk::kUpToTheEdge,
                     &layout, i == 0 ? nullptr : &previous_layout, shared);
    if (!drawn) {
      panel.partial_bytes_ = failed_at;
      return drawn.error();
    }
    // A glyph is laid out from the characters up to its own, so the glyphs of the characters
    // that the part drawn of this line shares with that of the line before it draw alike. The
    // glyphs past them, in either line, draw differently where their ink reaches into the
    // picture.
    const std::size_t length = drawn.value();
    const std::size_t common = i == 0 ? 0 : std::min({shared, length, panel.drawn_bytes_.back()});
    ReportPanel::Change change{kPictureWidth, INT16_MAX, INT16_MIN};
    const auto differs = [&](const std::vector<GlyphInk>& laid_out, std::size_t drawn_bytes,
                             int anchor_row) {
      for (const GlyphInk& glyph : laid_out) {
        const PixelBox& ink = glyph.ink;
        if (glyph.end <= common || glyph.end > drawn_bytes || ink.right <= 0 ||
            ink.left >= kPictureWidth) {
          continue;
        }
        change.left = std::min(change.left, static_cast<std::int16_t>(std::max(0LL, ink.left)));
        change.top = std::min(change.top, static_cast<std::int16_t>(ink.top - anchor_row));
        change.bottom = std::max(change.bottom, static_cast<std::int16_t>(ink.bottom - anchor_row));
      }
    };
    differs(layout.glyphs, length, anchor.row);
    if (i > 0) differs(previous_layout.glyphs, panel.drawn_bytes_.back(), line_anchor(i - 1).row);
    panel.changes_.push_back(change);
    panel.drawn_bytes_.push_back(length);
    std::swap(line, previous);
    std::swap(layout, previous_layout);
    panel.lines_drawn_ = i + 1;
  }
  return {};
}

int ReportPanel::first_band_end() const {
  const int first_box_row = kFirstReportRow - (font_ != nullptr ? font_->box_rise() : 0);
  return kGraphAreaHeight + (first_box_row - kGraphAreaHeight) % kReportLineSpacing;
}

}  // namespace loopcheck
