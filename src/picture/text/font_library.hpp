#pragma once
// The one place that talks to fontconfig and FreeType: finding a font file for a family and a
// weight, loading it at a size, and rendering its glyphs as coverage bitmaps.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace loopcheck {

// A glyph rendered as 8-bit coverage, top row first. Its first column lies `left` columns right
// of the pen's whole pixel, its first row `top` rows above the baseline's row.
struct GlyphImage {
  int left = 0;
  int top = 0;
  int width = 0;
  int rows = 0;
  std::vector<std::uint8_t> coverage;  // width * rows
};

// Where fontconfig found a font: a file and the face inside it.
struct FontLocation {
  std::string file;
  int index = 0;
};

// Finds font files through one fontconfig configuration of its own, loaded when first asked:
// loading it costs more than everything else a small picture needs, so every font of a run
// shares it, and nothing is left in fontconfig's process-wide state. Threads may ask at once:
// they take turns.
class FontFinder {
 public:
  FontFinder();
  ~FontFinder();
  FontFinder(FontFinder&&) noexcept;
  FontFinder& operator=(FontFinder&&) noexcept;
  FontFinder(const FontFinder&) = delete;
  FontFinder& operator=(const FontFinder&) = delete;

  // The font fontconfig matches best for `family` at `weight` (OpenType scale: 400 normal, 700
  // bold), upright; nothing when it matches none.
  std::optional<FontLocation> find(const std::string& family, int weight);

 private:
  struct Config;
  std::unique_ptr<Config> config_;
};

// A font file loaded with FreeType at one size. Errors carry FreeType's own reason.
class FontFace {
 public:
  // Loads the face at `location` with an em of `em_pixels` pixels.
  static Result<FontFace> load(const FontLocation& location, double em_pixels);

  FontFace(FontFace&&) noexcept;
  FontFace& operator=(FontFace&&) noexcept;
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  // The glyph of a code point, or 0 when the face has none.
  unsigned glyph_index(char32_t code_point) const;
  bool has_kerning() const;
  // The kerning between two neighbouring glyphs in pixels, as designed, not fitted to pixels.
  double kerning(unsigned left, unsigned right) const;
  // Renders glyph `index` unhinted, its outline moved right by `shift_x` and up by `shift_y` 64ths
  // of a pixel; `advance` receives its advance in pixels, unhinted too.
  Result<GlyphImage> render(unsigned index, long shift_x, long shift_y, double& advance);

 private:
  struct State;
  explicit FontFace(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace loopcheck
