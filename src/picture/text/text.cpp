#include "picture/text/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "common/utf8.hpp"

namespace loopcheck {
namespace {

// Lays `text` out with `font` from `anchor` and calls visit(image, image_left, image_top, ink,
// end) for every glyph whose bitmap, cut to its box, is not empty; `ink` is that cut part in
// picture coordinates and `end` the offset just past the glyph's character. Stops at the first
// glyph that cannot be rendered, and, given `stop_past`, where the rest is known to lie right of
// that column and to render.
template <class Glyphs, class Visit>
Status lay_out_with(Glyphs& glyphs, const TextBox& box, Pixel anchor, std::string_view text,
                    std::size_t* failed_at, Visit&& visit,
                    std::optional<double> stop_past = std::nullopt,
                    const LayoutPoint* from = nullptr, std::vector<LayoutPoint>* points = nullptr) {
  const int box_size = box.size;
  const long long box_top = static_cast<long long>(anchor.row) - box.rise;
  double pen = anchor.column;
  unsigned previous = 0;
  char32_t previous_code_point = 0;
  std::size_t at = 0;
  if (from != nullptr) {
    at = from->at;
    pen = from->pen;
    previous = from->previous;
    previous_code_point = from->previous_code_point;
  }
  bool tried_to_stop = false;
  while (at < text.size()) {
    const Utf8Char character = decode_utf8(text.substr(at));
    const std::size_t start = at;
    at += character.length;
    const unsigned index = glyphs.glyph_of(character.code_point);
    if (index == 0) continue;
    if (previous != 0)
      pen += glyphs.kerning(previous_code_point, previous, character.code_point, index);

    const double snapped = std::floor(pen * kGlyphPhases + 0.5) / kGlyphPhases;
    const double whole = std::floor(snapped);
    const auto origin = static_cast<long long>(whole);
    const auto phase = static_cast<int>((snapped - whole) * kGlyphPhases);
    double advance = 0;
    const Result<const GlyphImage*> rendered =
        glyphs.render(index, phase, character.code_point, advance);
    if (!rendered.ok()) {
      if (failed_at != nullptr) *failed_at = start;
      return rendered.error();
    }
    const GlyphImage& image = *rendered.value();
    // The glyph's bitmap cut to its box.
    const long long image_left = origin + image.left;
    const long long image_top = static_cast<long long>(anchor.row) + box.baseline_rows - image.top;
    const PixelBox ink{std::max(origin, image_left), std::max(box_top, image_top),
                       std::min(origin + box_size, image_left + image.width),
                       std::min(box_top + box_size, image_top + image.rows)};
    if (ink.left < ink.right && ink.top < ink.bottom) visit(image, image_left, image_top, ink, at);
    pen += advance;
    previous = index;
    previous_code_point = character.code_point;
    if (points != nullptr) points->push_back({at, pen, previous, previous_code_point});
    // Once the pen is far enough past the column, whether the rest can be left out is asked once.
    if constexpr (std::is_same_v<Glyphs, GlyphCache>) {
      if (stop_past && !tried_to_stop && pen + glyphs.least_kerning() - 2 >= *stop_past) {
        tried_to_stop = true;
        if (glyphs.lays_out_past(text.substr(at), previous_code_point, pen, *stop_past)) break;
      }
    }
  }
  return {};
}

template <class Visit>
Status lay_out(Font& font, Pixel anchor, std::string_view text, std::size_t* failed_at,
               Visit&& visit, std::optional<double> stop_past = std::nullopt,
               const LayoutPoint* start = nullptr, std::vector<LayoutPoint>* points = nullptr) {
  return lay_out_with(font.glyphs(),
                      TextBox{font.box_size(), font.box_rise(), font.baseline_rows()}, anchor, text,
                      failed_at, visit, stop_past, start, points);
}

// Calls paint(pixel, coverage) for every pixel of `box` (inside the canvas band) that the glyph
// covers at all.
template <class Paint>
void for_each_covered(Canvas& canvas, const GlyphImage& image, long long image_left,
                      long long image_top, const PixelBox& box, Paint&& paint) {
  for (long long row = box.top; row < box.bottom; ++row) {
    const std::uint8_t* coverage = image.coverage.data() + (row - image_top) * image.width;
    std::uint8_t* pixel = canvas.row_pixels(static_cast<int>(row)) + box.left * 3;
    for (long long column = box.left; column < box.right; ++column, pixel += 3) {
      if (const std::uint8_t value = coverage[column - image_left]) paint(pixel, value);
    }
  }
}

}  // namespace

Status draw_text(Canvas& canvas, Font& font, Pixel anchor, std::string_view text, Rgb colour,
                 std::size_t* failed_at, const PixelBox* clip) {
  PixelBox within{0, canvas.top(), canvas.width(),
                  static_cast<long long>(canvas.top()) + canvas.height()};
  if (clip != nullptr) {
    within = {std::max(within.left, clip->left), std::max(within.top, clip->top),
              std::min(within.right, clip->right), std::min(within.bottom, clip->bottom)};
  }
  return lay_out(
      font, anchor, text, failed_at,
      [&](const GlyphImage& image, long long image_left, long long image_top, const PixelBox& ink,
          std::size_t) {
        // Only the part inside the band, and the clip, is visited.
        const PixelBox box{std::max(ink.left, within.left), std::max(ink.top, within.top),
                           std::min(ink.right, within.right), std::min(ink.bottom, within.bottom)};
        if (box.top >= box.bottom || box.left >= box.right) return;
        for_each_covered(canvas, image, image_left, image_top, box,
                         [&](std::uint8_t* pixel, std::uint8_t value) {
                           if (value == 255) {
                             pixel[0] = colour.r;
                             pixel[1] = colour.g;
                             pixel[2] = colour.b;
                           } else {
                             Canvas::blend_bytes(pixel, colour, static_cast<float>(value) / 255.0f);
                           }
                         });
      });
}

Result<std::size_t> drawn_length(Font& font, Pixel anchor, std::string_view text, int width,
                                 std::size_t* failed_at, TextWalk walk, TextLayout* layout,
                                 const TextLayout* alike, std::size_t alike_bytes) {
  std::size_t length = 0;
  const auto note = [&](std::size_t end, const PixelBox& ink) {
    if (ink.right > 0 && ink.left < width) length = end;
    if (layout != nullptr) layout->glyphs.push_back({end, ink});
  };
  if (layout != nullptr) {
    layout->anchor = anchor;
    layout->glyphs.clear();
    layout->points.clear();
  }
  // The other text's layout holds up to the last character it shares with this one, one line
  // of rows up or down.
  const LayoutPoint* start = nullptr;
  if (alike != nullptr) {
    const auto past = std::upper_bound(
        alike->points.begin(), alike->points.end(), alike_bytes,
        [](std::size_t bytes, const LayoutPoint& point) { return bytes < point.at; });
    if (past != alike->points.begin()) {
      start = &*(past - 1);
      const long long down = static_cast<long long>(anchor.row) - alike->anchor.row;
      for (const GlyphInk& glyph : alike->glyphs) {
        if (glyph.end > start->at) break;
        note(glyph.end, PixelBox{glyph.ink.left, glyph.ink.top + down, glyph.ink.right,
                                 glyph.ink.bottom + down});
      }
      if (layout != nullptr) layout->points.assign(alike->points.begin(), past);
    }
  }
  // A glyph's box starts at or right of its pen position: past the right edge, only glyphs
  // that move the pen back or fail to render matter.
  Status walked = lay_out(
      font, anchor, text, failed_at,
      [&](const GlyphImage&, long long, long long, const PixelBox& ink, std::size_t end) {
        note(end, ink);
      },
      walk == TextWalk::kUpToTheEdge ? std::optional<double>(width) : std::nullopt, start,
      layout != nullptr ? &layout->points : nullptr);
  if (!walked) return walked.error();
  return length;
}

Status place_glyphs(Font& font, Pixel anchor, std::string_view text,
                    const std::function<void(const PlacedGlyph& glyph)>& visit) {
  return lay_out(font, anchor, text, nullptr,
                 [&](const GlyphImage& image, long long image_left, long long image_top,
                     const PixelBox& ink, std::size_t) {
                   visit(PlacedGlyph{&image, image_left, image_top, ink});
                 });
}

// What learn() asks of the font, kept for place() to answer alike.
class LabelGlyphs::Recorder {
 public:
  explicit Recorder(LabelGlyphs& table) : table_(table), glyphs_(table.font_.glyphs()) {}
  unsigned glyph_of(char32_t code_point) {
    Digit& digit = table_.digits_[code_point - '0'];
    if (!digit.known) {
      digit.index = glyphs_.glyph_of(code_point);
      digit.known = true;
    }
    return digit.index;
  }
  double kerning(char32_t left_char, unsigned left, char32_t right_char, unsigned right) {
    Digit& digit = table_.digits_[left_char - '0'];
    const std::size_t k = right_char - '0';
    if (!digit.kerning_known[k]) {
      digit.kerning[k] = glyphs_.kerning(left_char, left, right_char, right);
      digit.kerning_known[k] = true;
    }
    return digit.kerning[k];
  }
  Result<const GlyphImage*> render(unsigned index, int phase, char32_t code_point,
                                   double& advance) {
    Digit& digit = table_.digits_[code_point - '0'];
    const auto p = static_cast<std::size_t>(phase);
    if (digit.images[p] == nullptr) {
      Result<const GlyphImage*> rendered = glyphs_.render(index, phase, code_point, advance);
      if (!rendered) return rendered;
      digit.images[p] = rendered.value();
      digit.advance = advance;
    }
    advance = digit.advance;
    return digit.images[p];
  }

 private:
  LabelGlyphs& table_;
  GlyphCache& glyphs_;
};

// place()'s view of what was learnt: every glyph it asks for was rendered by learn().
class LabelGlyphs::Reader {
 public:
  explicit Reader(const LabelGlyphs& table) : table_(table) {}
  unsigned glyph_of(char32_t code_point) const { return table_.digits_[code_point - '0'].index; }
  double kerning(char32_t left_char, unsigned, char32_t right_char, unsigned) const {
    return table_.digits_[left_char - '0'].kerning[right_char - '0'];
  }
  Result<const GlyphImage*> render(unsigned, int phase, char32_t code_point,
                                   double& advance) const {
    const Digit& digit = table_.digits_[code_point - '0'];
    advance = digit.advance;
    const GlyphImage* image = digit.images[static_cast<std::size_t>(phase)];
    if (image == nullptr) return Error{"a label's glyph was not rendered first"};
    return image;
  }

 private:
  const LabelGlyphs& table_;
};

LabelGlyphs::LabelGlyphs(Font& font)
    : font_(font), box_{font.box_size(), font.box_rise(), font.baseline_rows()} {}

Status LabelGlyphs::learn(Pixel anchor, std::string_view digits, std::size_t* failed_at) {
  Recorder recorder(*this);
  return lay_out_with(recorder, box_, anchor, digits, failed_at,
                      [](const GlyphImage&, long long, long long, const PixelBox&, std::size_t) {});
}

std::size_t LabelGlyphs::place(Pixel anchor, std::string_view digits,
                               std::span<PlacedGlyph> out) const {
  Reader reader(*this);
  std::size_t count = 0;
  (void)lay_out_with(reader, box_, anchor, digits, nullptr,
                     [&](const GlyphImage& image, long long image_left, long long image_top,
                         const PixelBox& ink, std::size_t) {
                       if (count < out.size()) out[count++] = {&image, image_left, image_top, ink};
                     });
  return count;
}

}  // namespace loopcheck
