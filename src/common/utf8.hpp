#pragma once

#include <cstddef>
#include <string_view>

namespace loopcheck {

// One character read from UTF-8 text.
struct Utf8Char {
  char32_t code_point;  // U+FFFD where the bytes are not well-formed
  std::size_t length;   // the bytes it took, at least one
  bool well_formed;
};

// Reads the character at the start of non-empty `text`. A sequence that is not well-formed (a
// stray or missing continuation byte, an overlong form, a surrogate, a value above U+10FFFF)
// reads as U+FFFD and takes its longest start that could have begun a well-formed one, at least
// one byte, so that one bad byte never swallows the next character.
Utf8Char decode_utf8(std::string_view text);

// True when every character of `text` is well-formed.
bool is_valid_utf8(std::string_view text);

}  // namespace loopcheck
