#pragma once
// The deflate format of RFC 1951 as the coder uses it: the limits of LZ77 matches, the alphabets
// and their extra bits, the fixed Huffman code, and the token that holds a literal or a match
// with everything its code needs.

#include <array>
#include <cstddef>
#include <cstdint>

namespace loopcheck {

// LZ77: matches of 3 to 258 bytes, at most 32K back.
inline constexpr std::size_t kMinMatch = 3;
inline constexpr std::size_t kMaxMatch = 258;
inline constexpr std::size_t kWindow = 32768;

// The literal/length alphabet: literals 0-255, the end of a block, and 29 length symbols from
// 257; the fixed code gives codes to two more, never used. The distance alphabet: 30 symbols.
inline constexpr std::uint32_t kEndOfBlock = 256;
inline constexpr std::size_t kLengthSymbols = 286;
inline constexpr std::size_t kFixedLengthSymbols = 288;
inline constexpr std::size_t kDistanceSymbols = 30;
// The alphabet of code lengths, with which a dynamic block's header gives its two codes.
inline constexpr std::size_t kCodeLengthSymbols = 19;
inline constexpr int kMaxCodeBits = 15;
inline constexpr int kMaxCodeLengthBits = 7;

// Match lengths and distances: the first value of each symbol, and its extra bits.
inline constexpr std::array<std::uint16_t, 29> kLengthBase = {
    3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
    31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::array<std::uint8_t, 29> kLengthExtra = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr std::array<std::uint16_t, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr std::array<std::uint8_t, 30> kDistanceExtra = {
    0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block's header gives the code lengths of the code-length code.
inline constexpr std::array<std::uint8_t, 19> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The fixed Huffman code's lengths.
inline constexpr auto kFixedLengths = [] {
  std::array<std::uint8_t, kFixedLengthSymbols> lengths{};
  for (std::size_t symbol = 0; symbol < kFixedLengthSymbols; ++symbol) {
    lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
  }
  return lengths;
}();
inline constexpr std::uint8_t kFixedDistanceLength = 5;

// A literal byte or a match, as deflate codes it, in 32 bits: the literal/length symbol in bits
// 0-8, the extra bits of a match's length in 9-13, its distance symbol in 14-18 and the extra
// bits of its distance in 19-31. A literal names distance symbol 30, which no match has, and no
// extra bits: a coder whose code for symbol 30 is empty writes every token the same way.
using Token = std::uint32_t;
inline constexpr std::uint32_t kLiteralDistanceSymbol = 30;

static_assert(kLengthSymbols - 1 < 1 << 9, "a length symbol fits bits 0-8");
static_assert(5 < 1 << 5, "the extra bits of a length fit bits 9-13");
static_assert(kLiteralDistanceSymbol < 1 << 5, "a distance symbol fits bits 14-18");
static_assert(13 <= 32 - 19, "the extra bits of a distance fit bits 19-31");

inline Token literal_token(std::uint8_t byte) { return byte | kLiteralDistanceSymbol << 14; }

inline std::uint32_t token_symbol(Token token) { return token & 0x1FF; }
inline std::uint32_t token_length_extra(Token token) { return token >> 9 & 0x1F; }
inline std::uint32_t token_distance_symbol(Token token) { return token >> 14 & 0x1F; }
inline std::uint32_t token_distance_extra(Token token) { return token >> 19; }

// The most bits a token's code takes: a length code and its extra bits, then a distance code
// and its extra bits.
inline constexpr int kMaxTokenBits = kMaxCodeBits + 5 + kMaxCodeBits + 13;

}  // namespace loopcheck
