#include "common/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace loopcheck {

namespace {

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool in_range(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

}  // namespace

Utf8Char decode_utf8(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1, true};
  // The allowed range of the second byte narrows for the leads that could otherwise encode
  // overlong forms (E0, F0), surrogates (ED) or values above U+10FFFF (F4).
  std::size_t needed = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  char32_t code_point = 0;
  if (in_range(lead, 0xC2, 0xDF)) {
    needed = 1;
    code_point = lead & 0x1Fu;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    needed = 2;
    code_point = lead & 0x0Fu;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (in_range(lead, 0xF0, 0xF4)) {
    needed = 3;
    code_point = lead & 0x07u;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {kReplacementCharacter, 1, false};
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    if (i >= text.size()) return {kReplacementCharacter, i, false};
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool valid =
        i == 1 ? in_range(byte, second_low, second_high) : in_range(byte, 0x80, 0xBF);
    if (!valid) return {kReplacementCharacter, i, false};
    code_point = (code_point << 6) | (byte & 0x3Fu);
  }
  return {code_point, needed + 1, true};
}

bool is_valid_utf8(std::string_view text) {
  while (!text.empty()) {
    // Data files are mostly ASCII: skip it eight bytes at a time.
    if (text.size() >= 8) {
      std::uint64_t block;
      std::memcpy(&block, text.data(), sizeof block);
      if ((block & 0x8080808080808080u) == 0) {
        text.remove_prefix(8);
        continue;
      }
    }
    const Utf8Char character = decode_utf8(text);
    if (!character.well_formed) return false;
    text.remove_prefix(character.length);
  }
  return true;
}

}  // namespace loopcheck
