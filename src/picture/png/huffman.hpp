#pragma once

#include <cstddef>
#include <cstdint>

namespace loopcheck {

// The largest alphabet huffman_lengths takes: deflate's literal/length alphabet.
constexpr std::size_t kMaxHuffmanSymbols = 288;

// Code lengths of a prefix code for symbols of the given frequencies, none longer than `limit`
// bits: the optimal (Huffman) code where it fits the limit, a near-optimal one where it does not.
// Symbols of frequency 0 get length 0, except that at least two symbols always get a length
// (the first unused ones stand in), so that the code is complete, as decoders want, however few
// symbols occur. Needs 2 <= `count` <= kMaxHuffmanSymbols and `count` <= 2 to the power `limit`.
void huffman_lengths(const std::uint64_t* frequencies, std::size_t count, int limit,
                     std::uint8_t* lengths);

// The canonical codes of deflate for these code lengths, each bit-reversed so that it can be
// written least significant bit first; 0 for length 0.
void canonical_codes(const std::uint8_t* lengths, std::size_t count, std::uint16_t* codes);

}  // namespace loopcheck
