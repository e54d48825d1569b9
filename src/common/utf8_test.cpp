/*
 * Checks that reading character by character and validating whole text agree on what well-formed
 * UTF-8 is. One table pairs raw bytes with the characters expected from them, and the expected
 * validity is derived from the same rows. A second test covers the validator's eight-byte ASCII
 * skip, which no row of the table takes.
 */
#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace loopcheck {
namespace {

struct Read {
  char32_t code_point;
  std::size_t length;
  bool well_formed;
  friend bool operator==(const Read&, const Read&) = default;
};

// The emptiness test keeps the precondition of `decode_utf8`, and the loop ends because each read
// takes at least one byte, malformed or not.
std::vector<Read> read_all(std::string_view text) {
  std::vector<Read> characters;
  while (!text.empty()) {
    const Utf8Char character = decode_utf8(text);
    characters.push_back({character.code_point, character.length, character.well_formed});
    text.remove_prefix(character.length);
  }
  return characters;
}

TEST(Utf8, ReadsEachCharacterAndReplacesWhatIsNotWellFormed) {
  const struct {
    std::string_view name;
    std::string_view bytes;
    std::vector<Read> characters;
  } cases[] = {
      {"ASCII", "a1", {{'a', 1, true}, {'1', 1, true}}},
      {"two, three and four bytes",
       "\xc2\xb5\xe2\x80\xa2\xf0\x9f\x98\x80",
       {{0xB5, 2, true}, {0x2022, 3, true}, {0x1F600, 4, true}}},
      {"the largest code point", "\xf4\x8f\xbf\xbf", {{0x10FFFF, 4, true}}},
      {"U+FFFD itself is well-formed", "\xef\xbf\xbd", {{0xFFFD, 3, true}}},
      {"a stray continuation byte",
       "\x80"
       "a",
       {{0xFFFD, 1, false}, {'a', 1, true}}},
      {"a lead that never starts a character",
       "\xc0\xaf",
       {{0xFFFD, 1, false}, {0xFFFD, 1, false}}},
      {"overlong three bytes",
       "\xe0\x80\xaf",
       {{0xFFFD, 1, false}, {0xFFFD, 1, false}, {0xFFFD, 1, false}}},
      {"overlong four bytes",
       "\xf0\x80\x80\xaf",
       {{0xFFFD, 1, false}, {0xFFFD, 1, false}, {0xFFFD, 1, false}, {0xFFFD, 1, false}}},
      {"a surrogate", "\xed\xa0\x80", {{0xFFFD, 1, false}, {0xFFFD, 1, false}, {0xFFFD, 1, false}}},
      {"above U+10FFFF",
       "\xf4\x90\x80\x80",
       {{0xFFFD, 1, false}, {0xFFFD, 1, false}, {0xFFFD, 1, false}, {0xFFFD, 1, false}}},
      {"cut short, the next character kept",
       "\xe2\x80"
       "a",
       {{0xFFFD, 2, false}, {'a', 1, true}}},
      {"cut short at the end", "\xf0\x9f\x98", {{0xFFFD, 3, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_all(c.bytes), c.characters);
    // One replaced character makes the whole text invalid, even when good ones follow, as in the
    // row cut short before "a".
    bool valid = true;
    for (const Read& character : c.characters) valid = valid && character.well_formed;
    EXPECT_EQ(is_valid_utf8(c.bytes), valid);
  }
}

TEST(Utf8, FindsABadByteAfterLongRunsOfAscii) {
  std::string text(1000, '7');
  EXPECT_TRUE(is_valid_utf8(text));
  // The 1000 bytes make exactly 125 blocks of eight: 0 and 7 are the edges of the first block, 8
  // opens the second and 999 closes the last.
  for (const std::size_t at : {0u, 7u, 8u, 999u}) {
    std::string bad = text;
    bad[at] = '\xff';
    EXPECT_FALSE(is_valid_utf8(bad)) << at;
  }
}

}  // namespace
}  // namespace loopcheck
