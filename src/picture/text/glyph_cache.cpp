/*
 * Answers which glyph a character has, how a pair is kerned and what a glyph looks like at a
 * quarter-pixel phase, keeping rendered images and the answers for ASCII in tables filled on first
 * use. Settling an ASCII character runs it through all three lookups and folds its kernings and
 * advances into two running minima. The test for cutting a layout short reads those minima, so
 * every character still to be laid out has to be settled first.
 */
#include "picture/text/glyph_cache.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace loopcheck {
namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

std::string describe_code_point(char32_t code_point) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
  return text;
}

}  // namespace

GlyphCache::GlyphCache(FontFace face, long baseline_shift, std::string file)
    : face_(std::move(face)),
      baseline_shift_(baseline_shift),
      file_(std::move(file)),
      replacement_(face_.glyph_index(kReplacementCharacter)),
      has_kerning_(face_.has_kerning()) {
  kerning_rows_.fill(-1);
}

unsigned GlyphCache::glyph_of(char32_t code_point) {
  // Glyph 0 is a valid stored answer, so a separate flag tells it from a character not looked up
  // yet.
  if (code_point < 128 && ascii_known_[code_point]) return ascii_glyphs_[code_point];
  unsigned index = face_.glyph_index(code_point);
  if (index == 0) index = replacement_;
  if (code_point < 128) {
    ascii_glyphs_[code_point] = index;
    ascii_known_[code_point] = true;
  }
  return index;
}

double GlyphCache::kerning(char32_t left_char, unsigned left, char32_t right_char, unsigned right) {
  if (!has_kerning_) return 0;
  if (left_char >= 128 || right_char >= 128) return face_.kerning(left, right);
  std::int16_t& row = kerning_rows_[left_char];
  if (row < 0) {
    // Rows are numbered as left characters turn up: if 'V' is the second, the table holds 128
    // entries, 'V' gets row 1 and the pair 'V', 'A' sits at 1 * 128 + 65 = 193.
    row = static_cast<std::int16_t>(ascii_kernings_.size() / 128);
    ascii_kernings_.resize(ascii_kernings_.size() + 128, std::numeric_limits<double>::quiet_NaN());
  }
  double& cached = ascii_kernings_[static_cast<std::size_t>(row) * 128 + right_char];
  if (std::isnan(cached)) cached = face_.kerning(left, right);
  return cached;
}

Result<const GlyphImage*> GlyphCache::render(unsigned index, int phase, char32_t code_point,
                                             double& advance) {
  if (index >= glyphs_.size()) glyphs_.resize(std::size_t{index} + 1);
  // Entries are held by pointer, so growing the table leaves images handed out earlier where they
  // are.
  if (!glyphs_[index]) glyphs_[index] = std::make_unique<Cached>();
  Cached& cached = *glyphs_[index];
  std::optional<GlyphImage>& slot = cached.phases[static_cast<std::size_t>(phase)];
  if (!slot) {
    Result<GlyphImage> image = face_.render(index, static_cast<long>(phase) * (64 / kGlyphPhases),
                                            baseline_shift_, cached.advance);
    if (!image) {
      return Error{"font: cannot render " + describe_code_point(code_point) + " with \"" + file_ +
                   "\": " + image.error().message};
    }
    slot = std::move(image).value();
  }
  advance = cached.advance;
  return &*slot;
}

bool GlyphCache::settle(char32_t code_point) {
  if (code_point >= 128 || unsettled_[code_point]) return false;
  if (settled_[code_point]) return true;
  // A character without a glyph takes no part in laying out.
  const unsigned index = glyph_of(code_point);
  double advance = 0;
  for (int phase = 0; index != 0 && phase < kGlyphPhases; ++phase) {
    if (!render(index, phase, code_point, advance).ok()) {
      unsettled_[code_point] = true;
      return false;
    }
  }
  // Set before the loop below, so that the character is also paired with itself.
  settled_[code_point] = true;
  if (index == 0) return true;
  // Both ways with every glyph settled, itself included.
  for (char32_t other = 0; other < 128; ++other) {
    const unsigned other_index = ascii_glyphs_[other];
    if (!settled_[other] || other_index == 0) continue;
    const double other_advance = glyphs_[other_index]->advance;
    const double after = kerning(other, other_index, code_point, index);
    const double before = kerning(code_point, index, other, other_index);
    least_kerning_ = std::min({least_kerning_, after, before});
    // A step counts the right glyph's advance: a kerning of -1.5 before a glyph 8 wide moves the
    // pen by 6.5.
    least_step_ = std::min({least_step_, after + advance, before + other_advance});
  }
  return true;
}

bool GlyphCache::lays_out_past(std::string_view rest, char32_t previous, double pen,
                               double column) {
  // `previous` counts too, as it is kerned with the first glyph of `rest`. For column 100 and a
  // least kerning of -1.5, the pen must have reached 103.5.
  if (!settle(previous)) return false;
  for (const char byte : rest) {
    // Most characters of a line were settled by the lines before it.
    const auto code_point = static_cast<unsigned char>(byte);
    if ((code_point >= 128 || !settled_[code_point]) && !settle(code_point)) return false;
  }
  // From one glyph to the next the pen moves right, so every glyph's box starts right of what
  // the pen and the least kerning give, less the rounding of the pen to a phase and to a pixel.
  return least_step_ >= 0 && pen + least_kerning_ - 2 >= column;
}

}  // namespace loopcheck
