// Arbitrary bytes become a line of text, mostly made of what report lines are made of, and a
// place and width to draw it at; the length drawn_length finds must be the one laying out every
// glyph gives, and both must fail alike.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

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
  // Either walk may find glyphs the other rendered.
  for (const TextWalk how : whole_first ? std::array{TextWalk::kWhole, TextWalk::kUpToTheEdge}
                                        : std::array{TextWalk::kUpToTheEdge, TextWalk::kWhole}) {
    const auto i = static_cast<std::size_t>(how);
    walked[i].emplace(
        loopcheck::drawn_length(*font.value(), anchor, text, width, &failed_at[i], how));
  }
  const auto& cut = *walked[0];
  const auto& whole = *walked[1];
  check(cut.ok() == whole.ok());
  if (cut.ok()) {
    check(cut.value() == whole.value());
  } else {
    check(cut.error().message == whole.error().message && failed_at[0] == failed_at[1]);
  }
  return 0;
}
