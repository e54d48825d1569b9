/*
 * Turns characters into glyph indexes, kernings and rendered images of one face, keeping results
 * so that the face is asked less often. glyph_of() gives the indexes that kerning() and render()
 * take. Lookups write to the caches without a lock, so two threads must not use one cache at once.
 */
#include "picture/glyph_cache.hpp"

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
  if (code_point < 128 && ascii_known_[code_point]) return ascii_glyphs_[code_point];
  unsigned index = face_.glyph_index(code_point);
  // Index 0 means the face lacks the character. replacement_ can be 0 too, so ascii_known_ tells
  // what was looked up.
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
    row = static_cast<std::int16_t>(ascii_kernings_.size() / 128);
    // NaN marks a pair not yet asked for, as 0 is a real kerning.
    ascii_kernings_.resize(ascii_kernings_.size() + 128, std::numeric_limits<double>::quiet_NaN());
  }
  // The third left character met has row 2, so with 'V' (86) on its right the value is at 2 * 128
  // + 86 = 342.
  double& cached = ascii_kernings_[static_cast<std::size_t>(row) * 128 + right_char];
  if (std::isnan(cached)) cached = face_.kerning(left, right);
  return cached;
}

Result<const GlyphImage*> GlyphCache::render(unsigned index, int phase, char32_t code_point,
                                             double& advance) {
  if (index >= glyphs_.size()) glyphs_.resize(std::size_t{index} + 1);
  // Each entry is allocated on its own, so growing glyphs_ leaves image pointers returned earlier
  // valid.
  if (!glyphs_[index]) glyphs_[index] = std::make_unique<Cached>();
  Cached& cached = *glyphs_[index];
  std::optional<GlyphImage>& slot = cached.phases[static_cast<std::size_t>(phase)];
  if (!slot) {
    Result<GlyphImage> image = face_.render(index, static_cast<long>(phase) * (64 / kGlyphPhases),
                                            baseline_shift_, cached.advance);
    // On failure the slot stays empty, so the next call renders again.
    if (!image) {
      return Error{"font: cannot render " + describe_code_point(code_point) + " with \"" + file_ +
                   "\": " + image.error().message};
    }
    slot = std::move(image).value();
  }
  advance = cached.advance;
  return &*slot;
}

}  // namespace loopcheck
