// Arbitrary bytes become a line of text, mostly made of what report lines are made of, and a
// place and width to draw it at; the length drawn_length finds must be the one laying out every
// glyph gives, and both must fail alike. The glyphs each gives that reach into the width must be
// the same. A second text that starts as the first one does, drawn a line lower, must be laid out
// from the first one's layout as it is from nothing.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "picture/text/font.hpp"
#include "picture/text/text.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

// Pieces of report lines, and a few that are not.
constexpr const char* kPieces[] = {"0",
                                   "1",
                                   "2",
                                   "3",
                                   "4",
                                   "5",
                                   "6",
                                   "7",
                                   "8",
                                   "9",
                                   ", ",
                                   " \u2022 Loop (",
                                   ") is a cycle",
                                   "List of loops:",
                                   "To",
                                   "AV",
                                   " ",
                                   "\u00e9",
                                   "\u200b",
                                   "\xff"};

// The two layouts hold the same glyphs that reach into [0, width).
void check_same_glyphs(const loopcheck::TextLayout& a, const loopcheck::TextLayout& b, int width) {
  std::vector<loopcheck::GlyphInk> reaching[2];
  for (std::size_t i = 0; i < 2; ++i) {
    for (const loopcheck::GlyphInk& glyph : (i == 0 ? a : b).glyphs) {
      if (glyph.ink.right > 0 && glyph.ink.left < width) reaching[i].push_back(glyph);
    }
  }
  check(reaching[0].size() == reaching[1].size());
  for (std::size_t g = 0; g < reaching[0].size(); ++g) {
    check(reaching[0][g].end == reaching[1][g].end && reaching[0][g].ink == reaching[1][g].ink);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  static loopcheck::PictureFonts fonts;
  const auto font = data[0] % 2 == 0 ? fonts.report_font() : fonts.label_font();
  check(font.ok());
  const int column = static_cast<int>(data[1]) * 8 - 400;
  const int width = static_cast<int>(data[2]) * 4;
  const bool whole_first = data[3] % 2 == 0;
  std::string text;
  for (std::size_t i = 4; i < size; ++i) {
    // Runs of a piece, so that lines grow long.
    const std::uint8_t byte = data[i];
    const char* piece = kPieces[byte % std::size(kPieces)];
    for (int repeat = 0; repeat <= byte / 64; ++repeat) text += piece;
  }
  const loopcheck::Pixel anchor{column, 40};
  using loopcheck::TextWalk;
  std::optional<loopcheck::Result<std::size_t>> walked[2];
  std::size_t failed_at[2] = {0, 0};
  loopcheck::TextLayout layouts[2];
  // Either walk may find glyphs the other rendered.
  for (const TextWalk how : whole_first ? std::array{TextWalk::kWhole, TextWalk::kUpToTheEdge}
                                        : std::array{TextWalk::kUpToTheEdge, TextWalk::kWhole}) {
    const auto i = static_cast<std::size_t>(how);
    walked[i].emplace(loopcheck::drawn_length(*font.value(), anchor, text, width, &failed_at[i],
                                              how, &layouts[i]));
  }
  const auto& cut = *walked[0];
  const auto& whole = *walked[1];
  check(cut.ok() == whole.ok());
  if (cut.ok()) {
    check(cut.value() == whole.value());
    check_same_glyphs(layouts[0], layouts[1], width);
  } else {
    check(cut.error().message == whole.error().message && failed_at[0] == failed_at[1]);
    return 0;
  }
  const std::size_t keep = text.empty() ? 0 : data[3] * 7 % text.size();
  const std::string second = text.substr(0, keep) + text.substr(keep / 2);
  const std::size_t shared = static_cast<std::size_t>(
      std::mismatch(text.begin(), text.end(), second.begin(), second.end()).first - text.begin());
  const loopcheck::Pixel lower{column, 80};
  loopcheck::TextLayout fresh_layout, resumed_layout;
  std::size_t fresh_failed_at = 0, resumed_failed_at = 0;
  const auto fresh = loopcheck::drawn_length(*font.value(), lower, second, width, &fresh_failed_at,
                                             TextWalk::kUpToTheEdge, &fresh_layout);
  const auto resumed =
      loopcheck::drawn_length(*font.value(), lower, second, width, &resumed_failed_at,
                              TextWalk::kUpToTheEdge, &resumed_layout, &layouts[0], shared);
  check(fresh.ok() == resumed.ok());
  if (!fresh.ok()) {
    check(fresh.error().message == resumed.error().message && fresh_failed_at == resumed_failed_at);
    return 0;
  }
  check(fresh.value() == resumed.value());
  check_same_glyphs(fresh_layout, resumed_layout, width);
  return 0;
}
