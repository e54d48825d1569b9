/*
 * Turns a family and weight into a font file through fontconfig, and turns such a file into glyph
 * bitmaps through FreeType. FontFinder::find() hands out a FontLocation, FontFace::load() opens it
 * at one size, and render() then copies glyphs out as coverage bytes. The finder keeps its
 * configuration and earlier answers behind a mutex, so threads can share it. A FontFace takes no
 * lock, and render() changes its face's transform and glyph slot, so callers must not use one face
 * from two threads at once.
 */
#include "picture/text/font_library.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <type_traits>

#include "common/big_buffer.hpp"

namespace loopcheck {
namespace {

// FreeType's own table of error texts: FT_Error_String is compiled out of most builds.
const char* freetype_error_text(FT_Error error) {
#undef FTERRORS_H_
// With these macros the error header expands into a switch over its error list. Its include guard
// is undefined first because the FreeType header may already have pulled it in, and a second
// include would then expand to nothing.
#define FT_ERROR_START_LIST switch (error) {
#define FT_ERRORDEF(e, v, s) \
  case v:                    \
    return s;
#define FT_ERROR_END_LIST }
#include FT_ERRORS_H
  // Reached for a code the table does not list, since the switch has no default.
  return nullptr;
}

// Falls back to the number when there is no text: an unlisted 0xFF becomes "FreeType error 0xFF".
// The longest result, with eight hex digits, takes 26 bytes with its terminator, so 32 are enough.
Error freetype_error(FT_Error error) {
  if (const char* text = freetype_error_text(error)) return Error{text};
  char code[32];
  std::snprintf(code, sizeof code, "FreeType error 0x%02X", static_cast<unsigned>(error));
  return Error{code};
}

// The handles below are held in unique_ptr, which does not call its deleter for a null pointer, so
// no deleter here has to check for null.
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

// fontconfig does not survive an allocation that fails while it reads its configuration, and a
// font folder whose cache it cannot map for want of memory it scans again, writing that cache
// over, as often as not as a folder without fonts, for every later program to read. So it is
// loaded only where this much address space is left; otherwise the run is out of memory.
constexpr std::size_t kRoomForFontconfig = std::size_t{16} << 20;

}  // namespace

// Lives behind a pointer so that a FontFinder can be moved although a mutex cannot. The mutex
// guards the other members.
struct FontFinder::Config {
  struct Found {
    std::string family;
    int weight;
    FontLocation location;
  };
  std::mutex mutex;  // held while fontconfig is used
  ConfigPtr fontconfig;
  // Set after the first attempt even if that gave no configuration, so a failed load is not
  // repeated and later lookups find nothing.
  bool loaded = false;
  // Successful lookups only; one that found nothing is asked of fontconfig again.
  std::vector<Found> found;
};

FontFinder::FontFinder() : config_(std::make_unique<Config>()) {}
// Defaulted here and not in the header, because unique_ptr needs the complete Config to destroy
// it.
FontFinder::~FontFinder() = default;
FontFinder::FontFinder(FontFinder&&) noexcept = default;
FontFinder& FontFinder::operator=(FontFinder&&) noexcept = default;

// Holds the lock from the search of earlier answers to the storing of a new one, so two threads
// asking for the same font cannot both add it.
std::optional<FontLocation> FontFinder::find(const std::string& family, int weight) {
  const std::lock_guard lock(config_->mutex);
  for (const Config::Found& found : config_->found) {
    if (found.family == family && found.weight == weight) return found.location;
  }
  if (!config_->loaded) {
    make_sure_of_room(kRoomForFontconfig);
    config_->fontconfig.reset(FcInitLoadConfigAndFonts());
    config_->loaded = true;
  }
  FcConfig* config = config_->fontconfig.get();
  const PatternPtr pattern(FcPatternCreate());
  if (config == nullptr || pattern == nullptr) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  // fontconfig has its own weight scale, on which OpenType 400 is 80 and 700 is 200. The clamp
  // applies to this query alone; the stored answer is keyed by the weight as asked.
  FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
  FcPatternAddInteger(pattern.get(), FC_SLANT, FC_SLANT_ROMAN);
  // Both substitutions have to run before FcFontMatch: first the configuration's rules, which map
  // generic names such as sans-serif to real families, then the defaults for what is still unset.
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  const PatternPtr match(FcFontMatch(config, pattern.get(), &result));
  if (match == nullptr) return std::nullopt;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || file == nullptr) {
    return std::nullopt;
  }
  // The file string belongs to `match`, so it is copied before the pattern is destroyed on return.
  FontLocation location{reinterpret_cast<const char*>(file), 0};
  // A match that names no index means the first face in the file.
  if (FcPatternGetInteger(match.get(), FC_INDEX, 0, &location.index) != FcResultMatch) {
    location.index = 0;
  }
  config_->found.push_back({family, weight, location});
  return location;
}

struct FontFace::State {
  LibraryPtr library;
  FacePtr face;  // after `library`, so it is released first
};

FontFace::FontFace(std::unique_ptr<State> state) : state_(std::move(state)) {}
FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;
FontFace::~FontFace() = default;

// Each handle goes to `state` as soon as it exists, so an early return on a later error releases
// what was already opened.
Result<FontFace> FontFace::load(const FontLocation& location, double em_pixels) {
  auto state = std::make_unique<State>();
  FT_Library library = nullptr;
  if (const FT_Error error = FT_Init_FreeType(&library)) return freetype_error(error);
  state->library.reset(library);
  FT_Face face = nullptr;
  if (const FT_Error error = FT_New_Face(library, location.file.c_str(), location.index, &face)) {
    return freetype_error(error);
  }
  state->face.reset(face);
  // At 72 dpi a point is a pixel, so the char size in 26.6 points is the em in 26.6 pixels.
  const auto char_size = static_cast<FT_F26Dot6>(std::lround(em_pixels * 64));
  // A width of 0 means the same as the height. For an em of 32.258 pixels char_size is 2065, the
  // nearest 64th.
  if (const FT_Error error = FT_Set_Char_Size(face, 0, char_size, 72, 72)) {
    return freetype_error(error);
  }
  return FontFace(std::move(state));
}

unsigned FontFace::glyph_index(char32_t code_point) const {
  return FT_Get_Char_Index(state_->face.get(), code_point);
}

bool FontFace::has_kerning() const { return FT_HAS_KERNING(state_->face.get()); }

// FreeType gives the distance in 64ths of a pixel, so -96 becomes -1.5. A failed query counts as
// no kerning, since text can still be drawn without it.
double FontFace::kerning(unsigned left, unsigned right) const {
  FT_Vector distance{0, 0};
  if (FT_Get_Kerning(state_->face.get(), left, right, FT_KERNING_UNFITTED, &distance) != 0) {
    return 0;
  }
  return static_cast<double>(distance.x) / 64.0;
}

// The transform stays on the face until replaced, so it is set on every call, or the previous
// glyph's shift would carry over. `advance` is written only on success.
Result<GlyphImage> FontFace::render(unsigned index, long shift_x, long shift_y, double& advance) {
  FT_Face face = state_->face.get();
  FT_Vector delta{shift_x, shift_y};
  FT_Set_Transform(face, nullptr, &delta);
  // Bitmaps embedded in the font are passed over, as the shift applies to outlines.
  if (const FT_Error error = FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) {
    return freetype_error(error);
  }
  FT_GlyphSlot slot = face->glyph;
  if (slot->format != FT_GLYPH_FORMAT_BITMAP) {
    if (const FT_Error error = FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) {
      return freetype_error(error);
    }
  }
  const FT_Bitmap& bitmap = slot->bitmap;
  // A glyph without ink, such as a space, has no pixels to read, so its pixel mode does not matter
  // and it yields an empty image.
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.rows > 0 && bitmap.width > 0) {
    return Error{"unsupported bitmap format"};
  }
  GlyphImage image;
  image.left = slot->bitmap_left;
  image.top = slot->bitmap_top;
  image.width = static_cast<int>(bitmap.width);
  image.rows = static_cast<int>(bitmap.rows);
  image.coverage.resize(static_cast<std::size_t>(bitmap.width) * bitmap.rows);
  const auto pitch = static_cast<std::ptrdiff_t>(bitmap.pitch);
  for (unsigned int row = 0; row < bitmap.rows; ++row) {
    // A negative pitch stores the bottom row first.
    const std::ptrdiff_t source_row = pitch >= 0
                                          ? static_cast<std::ptrdiff_t>(row)
                                          : static_cast<std::ptrdiff_t>(bitmap.rows - 1 - row);
    // With 3 rows and a pitch of -8, row 0 is read from offset 16 and row 2 from offset 0. The
    // copy drops any padding, so `coverage` is packed at `width` bytes a row.
    const unsigned char* source = bitmap.buffer + source_row * (pitch >= 0 ? pitch : -pitch);
    std::copy_n(source, bitmap.width,
                image.coverage.begin() + static_cast<std::ptrdiff_t>(row) * bitmap.width);
  }
  // The linear advance is in 16.16 fixed point, so 1343488 is 20.5 pixels. It is not rounded to
  // whole pixels, as the slot's ordinary advance can be.
  advance = static_cast<double>(slot->linearHoriAdvance) / 65536.0;
  return image;
}

}  // namespace loopcheck
