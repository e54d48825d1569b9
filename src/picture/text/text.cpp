/*
 * Lays one line of text out glyph by glyph and hands each glyph with ink to a callback, which
 * paints it, measures it or passes it on. The pen moves by kerning and unrounded advance, while a
 * glyph is placed at the pen rounded to a quarter pixel. General text is walked in doubles through
 * the font's glyph cache, and may start from a noted point or stop early at a column. Labels of
 * digits have a second walk in whole numbers, which fills its own tables under learn() and only
 * reads them under place(), so learning has to come first.
 */
#include "picture/text/text.hpp"

#include <algorithm>
#include <cassert>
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
    // A character without a glyph leaves `previous` alone, so the glyphs on either side of it are
    // kerned with each other.
    if (index == 0) continue;
    if (previous != 0)
      pen += glyphs.kerning(previous_code_point, previous, character.code_point, index);

    // A pen of 10.9 gives floor(43.6 + 0.5) / 4 = 11, so origin 11 and phase 0; -0.3 gives -0.25,
    // so origin -1 and phase 3. Taking the floor rather than truncating keeps the phase within 0
    // to 3 left of column 0 too.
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
    // `top` counts rows up from the baseline: with the anchor at row 100, 12 baseline rows and a
    // top of 9, the bitmap starts at row 103.
    const long long image_top = static_cast<long long>(anchor.row) + box.baseline_rows - image.top;
    const PixelBox ink{std::max(origin, image_left), std::max(box_top, image_top),
                       std::min(origin + box_size, image_left + image.width),
                       std::min(box_top + box_size, image_top + image.rows)};
    if (ink.left < ink.right && ink.top < ink.bottom) visit(image, image_left, image_top, ink, at);
    // The unrounded pen is carried on, so rounding to phases does not add up along the line.
    pen += advance;
    previous = index;
    previous_code_point = character.code_point;
    if (points != nullptr) points->push_back({at, pen, previous, previous_code_point});
    // Once the pen is far enough past the column, whether the rest can be left out is asked once.
    if constexpr (std::is_same_v<Glyphs, GlyphCache>) {
      // least_kerning() can still drop while lays_out_past() settles further characters, so this
      // is a cheap first test and that call tests the pen again. After a refusal the walk runs on
      // to the end of the text, since asking again could cost another pass over the rest.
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
    // Coverage rows are `width` bytes apart: row 12 of an image with its top at 10 and a width of
    // 7 starts 14 bytes in. `box` has to lie inside the image, or the offsets leave its bytes.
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
        // A glyph outside is skipped only here, after it was rendered, so one that cannot be
        // rendered fails the call even where it would not show.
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
    // Overwritten by each glyph that reaches in, as a kerning can bring a later glyph back over
    // the edge. The length counts bytes from the start of the text, so it includes characters left
    // of column 0 that come before a visible one.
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
    // Finds the first point past the shared bytes; the one before it is where to start. With
    // points at 1, 2, 3 and 5 and 4 shared bytes, that is 3, so a character shared only in part is
    // laid out again.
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
      // The walk appends to these shared points, so this layout can serve as `alike` in turn.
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

namespace {

// The pen of a label moves in 65536ths of a pixel: the font gives advances in 65536ths and
// kernings in 64ths, so the pen adds up exactly as draw_text's does, without rounding.
constexpr std::int64_t kPenUnit = 65536;
// Scaling a double by a power of two is exact, so rounding in doubles and rounding in pen units
// pick the same phase.
static_assert((kGlyphPhases & (kGlyphPhases - 1)) == 0, "a phase is a power of two of a pixel");

// 7.25 pixels become 475136 units, and a kerning of -0.5 becomes -32768.
std::int64_t in_pen_units(double pixels) {
  const double units = pixels * static_cast<double>(kPenUnit);
  assert(units == std::floor(units));
  return static_cast<std::int64_t>(units);
}

// The largest whole number at most a / b, for b > 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  // Integer division rounds towards zero, which would shift a pen left of column 0: -5 / 4 gives
  // -1, while -((3 + 5) / 4) gives -2.
  return a >= 0 ? a / b : -((b - 1 - a) / b);
}

}  // namespace

// A const `self` turns learning off at compile time, so learning and placing share the same steps
// and the const walk writes nothing to the tables. The first pen lies on a whole pixel, so phases
// depend on the digits alone: a label learnt at one anchor can be placed at another.
template <class Self, class Visit>
Status LabelGlyphs::lay_out(Self& self, Pixel anchor, std::string_view digits, std::size_t from,
                            Pen start, std::size_t* failed_at, Pen* pens, Visit&& visit) {
  constexpr bool kLearning = !std::is_const_v<Self>;
  const TextBox& box = self.box_;
  const long long box_top = static_cast<long long>(anchor.row) - box.rise;
  std::int64_t pen = start.position;
  std::size_t previous = start.previous;
  for (std::size_t at = from; at < digits.size(); ++at) {
    // Stored before this digit's kerning is added, so a walk that starts here adds it once, even
    // where another digit stands in this place.
    if (pens != nullptr) pens[at] = {pen, previous};
    const char32_t code_point = static_cast<unsigned char>(digits[at]);
    assert(code_point >= '0' && code_point <= '9');
    const std::size_t number = code_point - '0';
    auto& digit = self.digits_[number];
    if constexpr (kLearning) {
      if (!digit.known) {
        digit.index = self.font_.glyphs().glyph_of(code_point);
        digit.known = true;
      }
    }
    if (digit.index == 0) continue;
    if (previous < 10) {
      auto& before = self.digits_[previous];
      if constexpr (kLearning) {
        if (!before.kerning_known[number]) {
          before.kerning[number] = in_pen_units(self.font_.glyphs().kerning(
              static_cast<char32_t>('0' + previous), before.index, code_point, digit.index));
          before.kerning_known[number] = true;
        }
      }
      pen += before.kerning[number];
    }
    // The pen rounded to the nearest phase, then the whole pixel at or left of it.
    const std::int64_t phases = floor_div(pen * kGlyphPhases + kPenUnit / 2, kPenUnit);
    // A pen of -16384, a quarter pixel left of column 0, gives phases -1, then origin -1 and phase
    // -1 + 4 = 3.
    const std::int64_t origin = floor_div(phases, kGlyphPhases);
    const auto phase = static_cast<std::size_t>(phases - origin * kGlyphPhases);
    const auto& image = digit.images[phase];
    if constexpr (kLearning) {
      if (image.image == nullptr) {
        double advance = 0;
        const Result<const GlyphImage*> rendered =
            self.font_.glyphs().render(digit.index, static_cast<int>(phase), code_point, advance);
        if (!rendered) {
          if (failed_at != nullptr) *failed_at = at;
          return rendered.error();
        }
        const GlyphImage& learnt = *rendered.value();
        // `image` refers to this entry, so the lines below read what is stored here. The pointer
        // can be kept because the cache leaves a rendered image in place.
        digit.images[phase] = {&learnt, learnt.left, learnt.top, learnt.width, learnt.rows};
        digit.advance = in_pen_units(advance);
      }
    } else if (image.image == nullptr) {
      // place_from() drops this error and returns the glyphs placed before it.
      return Error{"a label's glyph was not rendered first"};
    }
    // The glyph's bitmap cut to its box.
    const long long image_left = origin + image.left;
    const long long image_top = static_cast<long long>(anchor.row) + box.baseline_rows - image.top;
    const PixelBox ink{std::max<long long>(origin, image_left), std::max(box_top, image_top),
                       std::min<long long>(origin + box.size, image_left + image.width),
                       std::min(box_top + box.size, image_top + image.rows)};
    if (ink.left < ink.right && ink.top < ink.bottom) {
      // Digit 7 at phase 2 is image 7 * 4 + 2 = 30.
      visit(PlacedGlyph{image.image, image_left, image_top, ink},
            static_cast<unsigned>(number * kGlyphPhases + phase), at + 1);
    }
    pen += digit.advance;
    previous = number;
  }
  if (pens != nullptr) pens[digits.size()] = {pen, previous};
  return {};
}

LabelGlyphs::Pen LabelGlyphs::first_pen(Pixel anchor) {
  return {std::int64_t{anchor.column} * kPenUnit, 10};
}

LabelGlyphs::LabelGlyphs(Font& font)
    : font_(font), box_{font.box_size(), font.box_rise(), font.baseline_rows()} {}

// Walks the label only for what it stores on the way, so the visitor does nothing. After a
// failure, what was learnt before it stays.
Status LabelGlyphs::learn(Pixel anchor, std::string_view digits, std::size_t* failed_at) {
  return lay_out(*this, anchor, digits, 0, first_pen(anchor), failed_at, nullptr,
                 [](const PlacedGlyph&, unsigned, std::size_t) {});
}

std::size_t LabelGlyphs::place(Pixel anchor, std::string_view digits, std::span<Placed> out) const {
  return place_from(anchor, digits, 0, first_pen(anchor), out, {});
}

std::size_t LabelGlyphs::place_from(Pixel anchor, std::string_view digits, std::size_t from,
                                    Pen pen, std::span<Placed> out, std::span<Pen> pens) const {
  // `pens` is indexed by position in the label, not counted from `from`, so it takes digits.size()
  // + 1 entries, and those before `from` stay as they were.
  assert(pens.empty() || pens.size() > digits.size());
  std::size_t count = 0;
  (void)lay_out(*this, anchor, digits, from, pen, nullptr, pens.empty() ? nullptr : pens.data(),
                [&](const PlacedGlyph& glyph, unsigned image, std::size_t end) {
                  // Glyphs beyond the end of `out` are dropped and not counted. A digit gives at
                  // most one glyph, so digits.size() - from entries are enough.
                  if (count < out.size()) out[count++] = {glyph, image, end};
                });
  return count;
}

}  // namespace loopcheck
