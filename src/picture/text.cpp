#include "picture/text.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "common/utf8.hpp"

namespace loopcheck {

namespace {

// The em is this fraction of the nominal size; the rest is line spacing.
constexpr double kEmPerNominal = 1.0 / 1.24;
// The part of an em a glyph's box reaches above the text box.
constexpr double kBoxRisePerEm = 0.24;
// Pen positions are rounded to quarter pixels, so each glyph is rendered at most four ways.
constexpr int kPhases = 4;
// Larger fonts would only make absurd glyph boxes.
constexpr double kMaxNominalSize = 10000;
constexpr char32_t kReplacementCharacter = 0xFFFD;

// FreeType's own table of error texts: FT_Error_String is compiled out of most builds.
const char* freetype_error_text(FT_Error error) {
#undef FTERRORS_H_
#define FT_ERROR_START_LIST switch (error) {
#define FT_ERRORDEF(e, v, s) \
  case v:                    \
    return s;
#define FT_ERROR_END_LIST }
#include FT_ERRORS_H
  return nullptr;
}

std::string describe_freetype_error(FT_Error error) {
  if (const char* text = freetype_error_text(error)) return text;
  char code[32];
  std::snprintf(code, sizeof code, "FreeType error 0x%02X", static_cast<unsigned>(error));
  return code;
}

std::string describe_style(int weight) {
  if (weight == 400) return "normal";
  if (weight == 700) return "bold";
  return "weight " + std::to_string(weight);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct LibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using ConfigPtr = std::unique_ptr<FcConfig, ConfigDeleter>;
using PatternPtr = std::unique_ptr<FcPattern, PatternDeleter>;
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

// Where fontconfig found a font: a file and the face inside it.
struct FontLocation {
  std::string file;
  int index = 0;
};

std::optional<FontLocation> find_font(FcConfig* config, const std::string& family, int weight) {
  const PatternPtr pattern(FcPatternCreate());
  if (config == nullptr || pattern == nullptr) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  const PatternPtr match(FcFontMatch(config, pattern.get(), &result));
  if (match == nullptr) return std::nullopt;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr) {
    return std::nullopt;
  }
  FontLocation location{reinterpret_cast<const char*>(file), 0};
  if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &location.index) != FcResultMatch) {
    location.index = 0;
  }
  return location;
}

// A glyph's coverage bitmap and where it sits relative to the integer pen origin.
struct GlyphImage {
  int left = 0;  // columns from the origin to the bitmap's first column
  int top = 0;   // rows from the bitmap's first row down to the baseline row
  int width = 0;
  int rows = 0;
  std::vector<std::uint8_t> coverage;  // width * rows, top row first
};

struct CachedGlyph {
  double advance = 0;
  std::array<std::optional<GlyphImage>, kPhases> phases;
};

std::string describe_code_point(char32_t code_point) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
  return text;
}

}  // namespace

struct Font::State {
  LibraryPtr library;
  FacePtr face;  // after `library`, so it is released first
  std::string file;
  double em = 0;
  int box_size = 0;
  int box_rise = 0;
  double baseline = 0;
  int baseline_rows = 0;      // whole rows from the anchor row down to the baseline row
  FT_Pos baseline_shift = 0;  // the rest, in 26.6 units, as FreeType's y (up) offset
  FT_UInt replacement = 0;    // the glyph for U+FFFD, or 0
  bool has_kerning = false;
  // Indexed by glyph index, filled as glyphs are first drawn.
  std::vector<std::unique_ptr<CachedGlyph>> glyphs;
  // Look-ups that every character of every line repeats, answered from tables for ASCII.
  std::array<FT_UInt, 128> ascii_glyphs{};
  std::array<bool, 128> ascii_known{};
  // Kerning between ASCII characters, in rows of 128 (NaN until first asked) for the left
  // characters met, which are few: kerning_rows holds each one's row, or -1.
  std::array<std::int16_t, 128> kerning_rows = no_rows();
  std::vector<double> ascii_kernings;
  static std::array<std::int16_t, 128> no_rows() {
    std::array<std::int16_t, 128> rows{};
    rows.fill(-1);
    return rows;
  }
  // The entry for two ASCII characters, NaN until set.
  double& ascii_kerning(char32_t left, char32_t right) {
    std::int16_t& row = kerning_rows[left];
    if (row < 0) {
      row = static_cast<std::int16_t>(ascii_kernings.size() / 128);
      ascii_kernings.resize(ascii_kernings.size() + 128, std::numeric_limits<double>::quiet_NaN());
    }
    return ascii_kernings[static_cast<std::size_t>(row) * 128 + right];
  }

  // The glyph for a code point: its own, else U+FFFD's, else 0 (none).
  FT_UInt glyph_of(char32_t code_point);
  // The kerning between two neighbouring glyphs, in pixels.
  double kerning(FT_UInt left, FT_UInt right);

  // The glyph rendered with its origin `phase` quarter pixels right of a whole pixel, from the
  // cache or FreeType. `code_point` names the character in errors.
  Result<const GlyphImage*> render(FT_UInt index, int phase, char32_t code_point, double& advance);

  // Lays `text` out from `anchor` and calls visit(image, image_left, image_top, ink, end) for
  // every glyph whose bitmap, cut to its box, is not empty; `ink` is that cut part in picture
  // coordinates and `end` the offset just past the glyph's character. Stops at the first glyph
  // that cannot be rendered.
  template <class Visit>
  Status walk(Pixel anchor, std::string_view text, std::size_t* failed_at, Visit&& visit);
};

FT_UInt Font::State::glyph_of(char32_t code_point) {
  if (code_point < 128 && ascii_known[code_point]) return ascii_glyphs[code_point];
  FT_UInt index = FT_Get_Char_Index(face.get(), code_point);
  if (index == 0) index = replacement;
  if (code_point < 128) {
    ascii_glyphs[code_point] = index;
    ascii_known[code_point] = true;
  }
  return index;
}

double Font::State::kerning(FT_UInt left, FT_UInt right) {
  FT_Vector distance{0, 0};
  double pixels = 0;
  if (FT_Get_Kerning(face.get(), left, right, FT_KERNING_UNFITTED, &distance) == 0) {
    pixels = static_cast<double>(distance.x) / 64.0;
  }
  return pixels;
}

Result<const GlyphImage*> Font::State::render(FT_UInt index, int phase, char32_t code_point,
                                              double& advance) {
  if (index >= glyphs.size()) glyphs.resize(std::size_t{index} + 1);
  if (!glyphs[index]) glyphs[index] = std::make_unique<CachedGlyph>();
  CachedGlyph& cached = *glyphs[index];
  std::optional<GlyphImage>& slot = cached.phases[static_cast<std::size_t>(phase)];
  if (slot) {
    advance = cached.advance;
    return &*slot;
  }
  const auto fail = [&](const std::string& reason) -> Result<const GlyphImage*> {
    return Error{"font: cannot render " + describe_code_point(code_point) + " with " +
                 quoted(file) + ": " + reason};
  };
  FT_Vector delta{static_cast<FT_Pos>(phase) * (64 / kPhases), baseline_shift};
  FT_Set_Transform(face.get(), nullptr, &delta);
  if (const FT_Error error =
          FT_Load_Glyph(face.get(), index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) {
    return fail(describe_freetype_error(error));
  }
  FT_GlyphSlot slot_data = face->glyph;
  if (slot_data->format != FT_GLYPH_FORMAT_BITMAP) {
    if (const FT_Error error = FT_Render_Glyph(slot_data, FT_RENDER_MODE_NORMAL)) {
      return fail(describe_freetype_error(error));
    }
  }
  const FT_Bitmap& bitmap = slot_data->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows > 0 && bitmap.width > 0) {
    return fail("unsupported bitmap format");
  }
  GlyphImage image;
  image.left = slot_data->bitmap_left;
  image.top = slot_data->bitmap_top;
  image.width = static_cast<int>(bitmap.width);
  image.rows = static_cast<int>(bitmap.rows);
  image.coverage.resize(static_cast<std::size_t>(bitmap.width) * bitmap.rows);
  const auto pitch = static_cast<std::ptrdiff_t>(bitmap.pitch);
  for (unsigned int row = 0; row < bitmap.rows; ++row) {
    // A negative pitch stores the bottom row first.
    const std::ptrdiff_t source_row = pitch >= 0
                                          ? static_cast<std::ptrdiff_t>(row)
                                          : static_cast<std::ptrdiff_t>(bitmap.rows - 1 - row);
    const unsigned char* source = bitmap.buffer + source_row * (pitch >= 0 ? pitch : -pitch);
    std::copy_n(source, bitmap.width,
                image.coverage.begin() + static_cast<std::ptrdiff_t>(row * bitmap.width));
  }
  cached.advance = static_cast<double>(slot_data->linearHoriAdvance) / 65536.0;
  advance = cached.advance;
  slot = std::move(image);
  return &*slot;
}

Font::Font(std::unique_ptr<State> state) : state_(std::move(state)) {}
Font::Font(Font&&) noexcept = default;
Font& Font::operator=(Font&&) noexcept = default;
Font::~Font() = default;

const std::string& Font::file() const { return state_->file; }
double Font::em() const { return state_->em; }
int Font::box_size() const { return state_->box_size; }
int Font::box_rise() const { return state_->box_rise; }
double Font::baseline() const { return state_->baseline; }

// A configuration of our own, so nothing is left in fontconfig's process-wide state.
struct FontFinder::Config {
  ConfigPtr fontconfig;
  bool loaded = false;
};

FontFinder::FontFinder() : config_(std::make_unique<Config>()) {}
FontFinder::~FontFinder() = default;

Result<Font> Font::open(const std::string& family, int weight, double nominal_size) {
  FontFinder finder;
  return open(finder, family, weight, nominal_size);
}

Result<Font> Font::open(FontFinder& finder, const std::string& family, int weight,
                        double nominal_size) {
  const std::string wanted = "family " + quoted(family) + " (" + describe_style(weight) + ")";
  if (!(nominal_size >= 1 && nominal_size <= kMaxNominalSize)) {
    return Error{"font: cannot use size " + std::to_string(nominal_size) + " for " + wanted};
  }
  FontFinder::Config& config = *finder.config_;
  if (!config.loaded) {
    config.fontconfig.reset(FcInitLoadConfigAndFonts());
    config.loaded = true;
  }
  const std::optional<FontLocation> location = find_font(config.fontconfig.get(), family, weight);
  if (!location) return Error{"font: no font found for " + wanted};

  auto state = std::make_unique<State>();
  state->file = location->file;
  const auto cannot_load = [&](FT_Error error) -> Result<Font> {
    return Error{"font: cannot load " + quoted(location->file) + " for " + wanted + ": " +
                 describe_freetype_error(error)};
  };
  FT_Library library = nullptr;
  if (const FT_Error error = FT_Init_FreeType(&library)) return cannot_load(error);
  state->library.reset(library);
  FT_Face face = nullptr;
  if (const FT_Error error = FT_New_Face(library, location->file.c_str(), location->index, &face)) {
    return cannot_load(error);
  }
  state->face.reset(face);

  state->em = nominal_size * kEmPerNominal;
  // At 72 dpi a point is a pixel, so the char size in 26.6 points is the em in 26.6 pixels.
  const auto char_size = static_cast<FT_F26Dot6>(std::lround(state->em * 64));
  if (const FT_Error error = FT_Set_Char_Size(face, 0, char_size, 72, 72)) {
    return cannot_load(error);
  }
  state->box_size = static_cast<int>(std::lround(nominal_size));
  state->box_rise = static_cast<int>(std::floor(kBoxRisePerEm * state->em));
  state->baseline = state->em - state->box_rise;
  const double whole = std::floor(state->baseline);
  state->baseline_rows = static_cast<int>(whole);
  // FreeType's y axis points up, so moving the glyph down the fraction is a negative shift.
  state->baseline_shift = -static_cast<FT_Pos>(std::lround((state->baseline - whole) * 64));
  state->replacement = FT_Get_Char_Index(face, kReplacementCharacter);
  state->has_kerning = FT_HAS_KERNING(face);
  return Font(std::move(state));
}

template <class Visit>
Status Font::State::walk(Pixel anchor, std::string_view text, std::size_t* failed_at,
                         Visit&& visit) {
  const long long box_top = static_cast<long long>(anchor.row) - box_rise;
  double pen = anchor.column;
  FT_UInt previous = 0;
  char32_t previous_code_point = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Char character = decode_utf8(text.substr(at));
    const std::size_t start = at;
    at += character.length;
    const FT_UInt index = glyph_of(character.code_point);
    if (index == 0) continue;
    if (previous != 0 && has_kerning) {
      if (previous_code_point < 128 && character.code_point < 128) {
        double& cached = ascii_kerning(previous_code_point, character.code_point);
        if (std::isnan(cached)) cached = kerning(previous, index);
        pen += cached;
      } else {
        pen += kerning(previous, index);
      }
    }

    const double snapped = std::floor(pen * kPhases + 0.5) / kPhases;
    const double whole = std::floor(snapped);
    const auto origin = static_cast<long long>(whole);
    const auto phase = static_cast<int>((snapped - whole) * kPhases);
    double advance = 0;
    const Result<const GlyphImage*> rendered = render(index, phase, character.code_point, advance);
    if (!rendered.ok()) {
      if (failed_at != nullptr) *failed_at = start;
      return rendered.error();
    }
    const GlyphImage& image = *rendered.value();
    // The glyph's bitmap cut to its box.
    const long long image_left = origin + image.left;
    const long long image_top = static_cast<long long>(anchor.row) + baseline_rows - image.top;
    const PixelBox ink{std::max(origin, image_left), std::max(box_top, image_top),
                       std::min(origin + box_size, image_left + image.width),
                       std::min(box_top + box_size, image_top + image.rows)};
    if (ink.left < ink.right && ink.top < ink.bottom) visit(image, image_left, image_top, ink, at);
    pen += advance;
    previous = index;
    previous_code_point = character.code_point;
  }
  return {};
}

namespace {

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
                 std::size_t* failed_at) {
  Font::State& state = *font.state_;
  const long long band_top = canvas.top();
  const long long band_end = band_top + canvas.height();
  return state.walk(
      anchor, text, failed_at,
      [&](const GlyphImage& image, long long image_left, long long image_top, const PixelBox& ink,
          std::size_t) {
        // Only the part inside the band is visited.
        const PixelBox box{std::max(ink.left, 0LL), std::max(ink.top, band_top),
                           std::min(ink.right, static_cast<long long>(canvas.width())),
                           std::min(ink.bottom, band_end)};
        if (box.top >= box.bottom || box.left >= box.right) return;
        if (canvas.clip() != nullptr) {
          // Only the few pixels the clip lets through are looked at.
          for (long long row = box.top; row < box.bottom; ++row) {
            const std::uint8_t* coverage = image.coverage.data() + (row - image_top) * image.width;
            canvas.for_each_drawable(
                static_cast<int>(row), static_cast<int>(box.left), static_cast<int>(box.right),
                [&](int column) {
                  if (const std::uint8_t value = coverage[column - image_left]) {
                    canvas.blend(column, static_cast<int>(row), colour,
                                 static_cast<float>(value) / 255.0f);
                  }
                });
          }
          return;
        }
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

Result<std::optional<PixelBox>> text_footprint(Font& font, Pixel anchor, std::string_view text) {
  std::optional<PixelBox> footprint;
  Status walked =
      font.state_->walk(anchor, text, nullptr,
                        [&](const GlyphImage&, long long, long long, const PixelBox& ink,
                            std::size_t) { footprint = footprint ? unite(*footprint, ink) : ink; });
  if (!walked) return walked.error();
  return footprint;
}

Result<std::size_t> drawn_length(Font& font, Pixel anchor, std::string_view text, int width,
                                 std::size_t* failed_at) {
  std::size_t length = 0;
  Status walked = font.state_->walk(
      anchor, text, failed_at,
      [&](const GlyphImage&, long long, long long, const PixelBox& ink, std::size_t end) {
        if (ink.right > 0 && ink.left < width) length = end;
      });
  if (!walked) return walked.error();
  return length;
}

}  // namespace loopcheck
