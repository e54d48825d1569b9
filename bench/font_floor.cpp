// The least a run that draws text pays before it draws: fontconfig's configuration loaded, and
// the two fonts of the picture matched. Ordinary pictures are measured against this program.

#include <fontconfig/fontconfig.h>

#include <initializer_list>

int main() {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (config == nullptr) return 1;
  int found = 0;
  for (const int weight : {FC_WEIGHT_REGULAR, FC_WEIGHT_BOLD}) {
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pattern, FC_WEIGHT, weight);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcChar8* file = nullptr;
    if (match != nullptr && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) ++found;
    if (match != nullptr) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
  }
  FcConfigDestroy(config);
  return found == 2 ? 0 : 1;
}
