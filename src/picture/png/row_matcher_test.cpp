#include "picture/png/row_matcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace loopcheck {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Deflate's match lengths and distances: the first value of each symbol.
constexpr std::uint16_t kLengthStarts[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint16_t kDistanceStarts[30] = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};

// A match: where in the stream it starts, how long it is and how far back it copies from.
struct Copy {
  std::size_t at, length, distance;
};

// Appends to `stream` the bytes `tokens` stand for, each match copied from what the stream
// holds, and to `copies` the matches; how many of the tokens are literals.
std::size_t expand(const std::vector<Token>& tokens, Bytes& stream,
                   std::vector<Copy>* copies = nullptr) {
  std::size_t literals = 0;
  for (const Token token : tokens) {
    const std::uint32_t symbol = token & 0x1FF;
    if (symbol < 256) {
      stream.push_back(static_cast<std::uint8_t>(symbol));
      ++literals;
      continue;
    }
    const std::size_t length = kLengthStarts[symbol - 257] + (token >> 9 & 0x1F);
    const std::size_t distance = kDistanceStarts[token >> 14 & 0x1F] + (token >> 19);
    EXPECT_LE(distance, stream.size());
    if (distance > stream.size()) return literals;
    if (copies != nullptr) copies->push_back({stream.size(), length, distance});
    for (std::size_t k = 0; k < length; ++k) stream.push_back(stream[stream.size() - distance]);
  }
  return literals;
}

// The tokens of `row`, given the rows before it, nearest first.
std::vector<Token> tokens_of(RowMatcher& matcher, const Bytes& row,
                             const std::vector<const Bytes*>& before = {}) {
  std::vector<Token> tokens(row.size());
  std::vector<const std::uint8_t*> history;
  for (const Bytes* above : before) history.push_back(above->data());
  std::size_t reach = 0;
  const Token* end = matcher.add(row.data(), history.data(), history.size(), tokens.data(), reach);
  tokens.resize(static_cast<std::size_t>(end - tokens.data()));
  return tokens;
}

// Bytes that look random, the same on every run.
Bytes noise(std::size_t size, std::uint32_t seed) {
  Bytes bytes(size);
  for (std::uint8_t& byte : bytes) {
    byte = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  }
  return bytes;
}

// A row that repeats the row above but for one byte costs one literal, wherever in its pixel
// that byte lies: the match after it starts right after it, though the matcher looks matches up
// only from a pixel's first byte.
TEST(RowMatcherTest, ARowThatDiffersByOneByteCostsOneLiteralWhereverItLies) {
  // A filter type byte and twenty pixels of bytes that look random.
  const Bytes above = noise(61, 7);
  // A pixel's first byte is at 1, 4, 7, ...: the bytes changed are a pixel's last, first and
  // second.
  for (const std::size_t changed : {30, 31, 32}) {
    SCOPED_TRACE("byte " + std::to_string(changed));
    RowMatcher matcher(above.size());
    Bytes stream;
    expand(tokens_of(matcher, above), stream);
    ASSERT_EQ(stream, above);
    Bytes row = above;
    row[changed] ^= 0x55;
    const std::size_t literals = expand(tokens_of(matcher, row, {&above}), stream);
    EXPECT_EQ(Bytes(stream.begin() + 61, stream.end()), row);
    EXPECT_EQ(literals, 1u);
  }
}

// Bytes that change every byte, and runs, come back as they were, whatever their place.
TEST(RowMatcherTest, GivesBackRowsOfAnyBytes) {
  const std::vector<Bytes> rows = {
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
      {1, 2, 2, 2, 2, 2, 7, 8, 8, 8, 8},
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2},
  };
  for (const Bytes& row : rows) {
    RowMatcher matcher(row.size());
    Bytes stream;
    expand(tokens_of(matcher, rows[0]), stream);
    expand(tokens_of(matcher, row, {&rows[0]}), stream);
    EXPECT_EQ(Bytes(stream.begin() + 11, stream.end()), row);
  }
}

// Three bytes seen two rows of 2401 bytes back are a match, though more than 4096 bytes back:
// where most bytes are zeros, literals cost as much as such a match. The bytes around them
// differ, so that the match is three bytes long.
TEST(RowMatcherTest, TakesThreeBytesFromFarBack) {
  Bytes first(2401, 0), second(2401, 0), row(2401, 0);
  const std::uint8_t pattern[] = {0xA1, 0xB2, 0xC3};
  std::copy(pattern, pattern + 3, first.begin() + 100);
  first[99] = 0x33;
  first[103] = 0x11;
  std::copy(pattern, pattern + 3, row.begin() + 1000);
  row[999] = 0x44;
  row[1003] = 0x22;
  RowMatcher matcher(2401);
  Bytes stream;
  expand(tokens_of(matcher, first), stream);
  expand(tokens_of(matcher, second, {&first}), stream);
  std::vector<Copy> copies;
  expand(tokens_of(matcher, row, {&second, &first}), stream, &copies);
  EXPECT_EQ(Bytes(stream.begin() + 2 * 2401, stream.end()), row);
  const bool found = std::any_of(copies.begin(), copies.end(), [](const Copy& copy) {
    return copy.at == 2 * 2401 + 1000 && copy.length == 3 && copy.distance == 5702;
  });
  EXPECT_TRUE(found);
}

// A stretch of four or more zeros is a zero and a run of it at distance 1, in pieces of at most
// 258 bytes, though the row above holds zeros to match; three zeros are too few to be a run.
TEST(RowMatcherTest, CodesAStretchOfZerosAsAZeroAndARunOfIt) {
  Bytes above(700, 0), row(700, 0);
  row[0] = 2;
  row[1] = 0x11;   // then four zeros, 2 to 5
  row[6] = 0x22;   // then three zeros, 7 to 9
  row[10] = 0x33;  // then 600 zeros, 11 to 610
  row[611] = 0x44;
  RowMatcher matcher(700);
  Bytes stream;
  expand(tokens_of(matcher, above), stream);
  std::vector<Copy> copies;
  expand(tokens_of(matcher, row, {&above}), stream, &copies);
  ASSERT_EQ(Bytes(stream.begin() + 700, stream.end()), row);
  const auto copied = [&](std::size_t at, std::size_t length, std::size_t distance) {
    return std::any_of(copies.begin(), copies.end(), [&](const Copy& copy) {
      return copy.at == 700 + at && copy.length == length && copy.distance == distance;
    });
  };
  EXPECT_TRUE(copied(3, 3, 1));
  EXPECT_FALSE(std::any_of(copies.begin(), copies.end(), [](const Copy& copy) {
    return copy.at >= 700 + 7 && copy.at < 700 + 10;
  }));
  EXPECT_TRUE(copied(12, 258, 1));
  EXPECT_TRUE(copied(270, 258, 1));
  EXPECT_TRUE(copied(528, 83, 1));
}

}  // namespace
}  // namespace loopcheck
