#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "picture/text/font_library.hpp"

namespace loopcheck {

// Pen positions are rounded to quarter pixels, so each glyph is rendered at most four ways.
inline constexpr int kGlyphPhases = 4;

// The glyphs of one face as text is laid out with them: found by character, kerned, and
// rendered once per quarter-pixel phase. Characters and pairs of ASCII, which every line repeats,
// are answered from tables filled as they turn up.
class GlyphCache {
 public:
  // Every glyph is rendered `baseline_shift` 64ths of a pixel higher (lower when negative);
  // `file` names the font in errors.
  GlyphCache(FontFace face, long baseline_shift, std::string file);

  // The glyph for a code point: its own, else U+FFFD's, else 0 (none).
  unsigned glyph_of(char32_t code_point);
  // The kerning in pixels between neighbouring glyphs `left` and `right`, of the characters
  // `left_char` and `right_char`; none where the face has no kerning.
  double kerning(char32_t left_char, unsigned left, char32_t right_char, unsigned right);
  // Glyph `index` rendered with its origin `phase` quarter pixels right of a whole pixel, and
  // its advance in pixels. The error names `code_point`.
  Result<const GlyphImage*> render(unsigned index, int phase, char32_t code_point, double& advance);

  // Whether laying out `rest` after the character `previous`, with the pen at `pen`, puts every
  // glyph's box at or right of column `column` and renders every glyph without failing. Holds
  // only for ASCII whose glyphs render at every phase (rendered so here where need be) and never
  // move the pen left; costs a pass over `rest`.
  bool lays_out_past(std::string_view rest, char32_t previous, double pen, double column);
  // The least kerning between the glyphs settled so far, 0 or less: lays_out_past() cannot hold
  // before the pen is this plus 2 pixels past the column.
  double least_kerning() const { return least_kerning_; }

 private:
  struct Cached {
    double advance = 0;
    std::array<std::optional<GlyphImage>, kGlyphPhases> phases;
  };

  FontFace face_;
  long baseline_shift_;
  std::string file_;
  unsigned replacement_;
  bool has_kerning_;
  // Indexed by glyph index, filled as glyphs are first rendered.
  std::vector<std::unique_ptr<Cached>> glyphs_;
  std::array<unsigned, 128> ascii_glyphs_{};
  std::array<bool, 128> ascii_known_{};
  // Kerning between ASCII characters, in rows of 128 (NaN until first asked) for the left
  // characters met, which are few: kerning_rows_ holds each one's row, or -1.
  std::array<std::int16_t, 128> kerning_rows_;
  std::vector<double> ascii_kernings_;

  // Whether an ASCII character's glyph rendered at every phase (or it has none, and so takes no
  // part in laying out); whether it failed to.
  bool settle(char32_t code_point);
  std::array<bool, 128> settled_{};
  std::array<bool, 128> unsettled_{};
  // Over every pair of settled characters with glyphs: the least kerning, and the least kerning
  // plus the right one's advance, that is the least the pen moves by from one glyph to the next.
  double least_kerning_ = 0;
  double least_step_ = std::numeric_limits<double>::infinity();
};

}  // namespace loopcheck
