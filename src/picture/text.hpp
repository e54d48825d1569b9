#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "picture/canvas.hpp"

namespace loopcheck {

// Finds font files through one fontconfig configuration, loaded when first asked: loading it
// costs more than everything else a small picture needs, so every font of a run shares it.
class FontFinder {
 public:
  FontFinder();
  ~FontFinder();
  FontFinder(const FontFinder&) = delete;
  FontFinder& operator=(const FontFinder&) = delete;

 private:
  friend class Font;
  struct Config;
  std::unique_ptr<Config> config_;
};

// A font resolved through fontconfig and loaded with FreeType at one nominal size, with a cache
// of rendered glyphs.
//
// Text sits in boxes: each glyph is drawn into a square of box_size() pixels whose top edge is
// box_rise() pixels above the row the text is anchored at, with the baseline one em below that
// top edge. Glyph ink outside its box is cut.
class Font {
 public:
  // Resolves `family` at `weight` (OpenType/CSS scale: 400 normal, 700 bold), roman, and loads
  // it so that text is nominal_size pixels tall per line box.
  static Result<Font> open(FontFinder& finder, const std::string& family, int weight,
                           double nominal_size);
  // The same with a configuration of its own.
  static Result<Font> open(const std::string& family, int weight, double nominal_size);

  // Fonts move but do not copy: each owns its FreeType face and glyph cache. A moved-from font
  // may only be assigned to or destroyed.
  Font(Font&&) noexcept;
  // Takes over another font's face and cache.
  Font& operator=(Font&&) noexcept;
  // Releases the face and its FreeType library.
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // The font file fontconfig chose.
  const std::string& file() const;
  // The em in pixels: nominal_size / 1.24.
  double em() const;
  // The side of a glyph's box: nominal_size rounded to a whole pixel.
  int box_size() const;
  // How many rows a glyph's box reaches above the anchor row: floor(0.24 em).
  int box_rise() const;
  // The baseline's distance below the anchor row: em - box_rise(), usually fractional.
  double baseline() const;

 private:
  // The FreeType objects and cache, kept out of this header.
  struct State;
  // Wraps a fully loaded state.
  explicit Font(std::unique_ptr<State> state);

  // Drawing reaches into the face and the cache.
  friend Status draw_text(Canvas& canvas, Font& font, Pixel anchor, std::string_view text,
                          Rgb colour, std::size_t* failed_at);
  friend Result<std::optional<PixelBox>> text_footprint(Font& font, Pixel anchor,
                                                        std::string_view text);
  friend Result<std::size_t> drawn_length(Font& font, Pixel anchor, std::string_view text,
                                          int width, std::size_t* failed_at);

  std::unique_ptr<State> state_;
};

// Draws one line of UTF-8 text with the top-left corner of its text box at `anchor`. On failure,
// if `failed_at` is not null it receives the byte offset of the character that failed;
// everything before it has been drawn.
Status draw_text(Canvas& canvas, Font& font, Pixel anchor, std::string_view text, Rgb colour,
                 std::size_t* failed_at = nullptr);

// The pixels draw_text may change for the same text, on a canvas of any size; nothing when no
// glyph has ink. Fails where draw_text would.
Result<std::optional<PixelBox>> text_footprint(Font& font, Pixel anchor, std::string_view text);

// The bytes of `text` up to the end of the last character whose glyph reaches into columns
// [0, width) when the text is drawn at `anchor`: on a canvas that wide, drawing just those draws
// what drawing all of it draws. Renders every glyph of the text, so it fails where draw_text
// would, with `failed_at` set as draw_text sets it.
Result<std::size_t> drawn_length(Font& font, Pixel anchor, std::string_view text, int width,
                                 std::size_t* failed_at = nullptr);

}  // namespace loopcheck
