// The text floor: the least any C++ program linked as the tool is (the shared C++ runtime,
// fontconfig, FreeType) pays before it can draw the picture's text. It reads fontconfig's
// configuration, matches "sans-serif" at weight 400 and at 700, opens both faces with FreeType at
// the picture's em (30 / 1.24 pixels) and prints the two file names. Ordinary pictures are
// measured against this program.

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

std::string find_font(FcConfig* config, int weight) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  FcChar8* file = nullptr;
  if (match == nullptr || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
    throw std::runtime_error("no font for weight " + std::to_string(weight));
  }
  std::string found = reinterpret_cast<const char*>(file);
  FcPatternDestroy(match);
  return found;
}

}  // namespace

int main() {
  try {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) throw std::runtime_error("no fontconfig configuration");
    const std::vector<std::string> files = {find_font(config, 400), find_font(config, 700)};
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) throw std::runtime_error("no FreeType");
    const auto em = static_cast<FT_F26Dot6>(std::lround(30.0 / 1.24 * 64));
    for (const std::string& file : files) {
      FT_Face face = nullptr;
      if (FT_New_Face(library, file.c_str(), 0, &face) != 0 ||
          FT_Set_Char_Size(face, 0, em, 72, 72) != 0) {
        throw std::runtime_error("cannot open " + file);
      }
      std::printf("%s\n", file.c_str());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "font_floor: %s\n", error.what());
    return 1;
  }
  return 0;
}
