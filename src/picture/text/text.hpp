#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "picture/raster/canvas.hpp"
#include "picture/text/font.hpp"

namespace loopcheck {

// Draws one line of UTF-8 text with the top-left corner of its text box at `anchor`, within
// `clip` where it is given. On failure, if `failed_at` is not null it receives the byte offset of
// the character that failed; everything before it has been drawn.
Status draw_text(Canvas& canvas, Font& font, Pixel anchor, std::string_view text, Rgb colour,
                 std::size_t* failed_at = nullptr, const PixelBox* clip = nullptr);

// How much of a text drawn_length lays out: up to where the rest is known to lie right of the
// canvas and to render, or all of it, the plain way, to check the other against.
enum class TextWalk { kUpToTheEdge, kWhole };

// A glyph as it is laid out: the offset just past its character in the text, and its ink, the
// pixels drawing it may change, in picture coordinates.
struct GlyphInk {
  std::size_t end;
  PixelBox ink;
};

// Where laying a text out stands past one of its characters with a glyph: the offset past it, the
// pen, and the glyph and character whose kerning with the next one counts.
struct LayoutPoint {
  std::size_t at;
  double pen;
  unsigned previous;
  char32_t previous_code_point;
};

// What drawn_length laid out of a text drawn at `anchor`: every glyph with ink, in drawing order,
// which holds every glyph that reaches into the width it was given, and where it stood past each
// character with a glyph.
struct TextLayout {
  Pixel anchor{0, 0};
  std::vector<GlyphInk> glyphs;
  std::vector<LayoutPoint> points;
};

// The bytes of `text` up to the end of the last character whose glyph reaches into columns
// [0, width) when the text is drawn at `anchor`: on a canvas that wide, drawing just those draws
// what drawing all of it draws. Fails where draw_text would, with `failed_at` set as draw_text
// sets it. Given `layout`, notes there what it laid out. Given `alike`, the layout of a text that
// starts with the same `alike_bytes` bytes, laid out with the same font at an anchor in the same
// column, it lays out only the rest: a glyph is laid out from the characters up to its own.
Result<std::size_t> drawn_length(Font& font, Pixel anchor, std::string_view text, int width,
                                 std::size_t* failed_at = nullptr,
                                 TextWalk walk = TextWalk::kUpToTheEdge,
                                 TextLayout* layout = nullptr, const TextLayout* alike = nullptr,
                                 std::size_t alike_bytes = 0);

// The box glyphs sit in (see Font).
struct TextBox {
  int size;
  int rise;
  int baseline_rows;
};

// A glyph laid out: its bitmap with its top-left corner at (left, top), cut to `ink`.
struct PlacedGlyph {
  const GlyphImage* image;
  long long left;
  long long top;
  PixelBox ink;
};

// Calls visit(glyph) for every glyph draw_text draws, in drawing order, with its ink in picture
// coordinates on a canvas of any size; fails where draw_text would, after visiting what it draws.
Status place_glyphs(Font& font, Pixel anchor, std::string_view text,
                    const std::function<void(const PlacedGlyph& glyph)>& visit);

// The glyphs of labels made of ASCII digits, rendered once through a font: a label that has been
// learnt is laid out from them alone, so any thread may lay it out while no one learns.
class LabelGlyphs {
 public:
  // Every glyph laid out is one of this many images: its digit times kGlyphPhases, plus its phase.
  static constexpr unsigned kImages = 10 * kGlyphPhases;
  // A glyph of a label as draw_text draws it, which of the images it is, and the length of the
  // label up to its digit, which alone decides where it lies.
  struct Placed {
    PlacedGlyph glyph;
    unsigned image;
    std::size_t end;
  };
  // The pen before a digit of a label: where it is, in 65536ths of a pixel, and which digit it
  // follows, 10 for none.
  struct Pen {
    std::int64_t position = 0;
    std::size_t previous = 10;
  };

  explicit LabelGlyphs(Font& font);
  // Lays `digits` out as draw_text would, rendering what it needs; fails where draw_text would,
  // with `failed_at` set as draw_text sets it.
  Status learn(Pixel anchor, std::string_view digits, std::size_t* failed_at);
  // The glyphs draw_text draws for learnt `digits` (or for the part before where learning them
  // failed), in drawing order, into `out`; how many.
  std::size_t place(Pixel anchor, std::string_view digits, std::span<Placed> out) const;
  // The same for the digits from `from` on, with `pen` the pen before digits[from]; pens[j]
  // receives the pen before digits[j] for j from `from` to the end, and after the last digit, so
  // that a label that starts with the same digits is laid out from any of them.
  std::size_t place_from(Pixel anchor, std::string_view digits, std::size_t from, Pen pen,
                         std::span<Placed> out, std::span<Pen> pens) const;
  // The pen before the first digit of a label at `anchor`.
  static Pen first_pen(Pixel anchor);
  // The box every glyph's ink lies in, rows counted from the anchor row.
  const TextBox& box() const { return box_; }

 private:
  struct Digit {
    bool known = false;
    unsigned index = 0;
    std::int64_t advance = 0;  // in pen units
    // Each image with its place and size beside it, so that laying a label out reads them at
    // once rather than through the pointer.
    struct Image {
      const GlyphImage* image = nullptr;
      int left = 0;
      int top = 0;
      int width = 0;
      int rows = 0;
    };
    std::array<Image, kGlyphPhases> images{};
    std::array<std::int64_t, 10> kerning{};  // before each digit that follows, in pen units
    std::array<bool, 10> kerning_known{};
  };
  // Lays `digits` out, learning what is not known yet unless `Self` is const.
  template <class Self, class Visit>
  static Status lay_out(Self& self, Pixel anchor, std::string_view digits, std::size_t from,
                        Pen start, std::size_t* failed_at, Pen* pens, Visit&& visit);
  Font& font_;
  TextBox box_;
  std::array<Digit, 10> digits_{};
};

}  // namespace loopcheck
