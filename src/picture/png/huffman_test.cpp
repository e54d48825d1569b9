#include "picture/png/huffman.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <queue>
#include <string>
#include <vector>

namespace loopcheck {
namespace {

std::vector<std::uint8_t> lengths_for(const std::vector<std::uint64_t>& frequencies, int limit) {
  std::vector<std::uint8_t> lengths(frequencies.size(), 99);
  huffman_lengths(frequencies.data(), frequencies.size(), limit, lengths.data());
  return lengths;
}

// The share of the code space the codes take, in units of 2^-limit: exactly 2^limit for a
// complete prefix code.
std::uint64_t code_space(const std::vector<std::uint8_t>& lengths, int limit) {
  std::uint64_t space = 0;
  for (const std::uint8_t length : lengths) {
    if (length > 0) space += std::uint64_t{1} << (limit - length);
  }
  return space;
}

std::uint64_t cost(const std::vector<std::uint64_t>& frequencies,
                   const std::vector<std::uint8_t>& lengths) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < frequencies.size(); ++i) bits += frequencies[i] * lengths[i];
  return bits;
}

// Where no code needs to pass the limit, the code is a Huffman code: its lengths are those of
// the optimal prefix code.
TEST(HuffmanTest, GivesOptimalLengthsWithinTheLimit) {
  struct Case {
    std::vector<std::uint64_t> frequencies;
    std::vector<std::uint8_t> lengths;
  };
  const Case cases[] = {
      {{1, 1}, {1, 1}},
      {{5, 0, 3}, {1, 0, 1}},
      {{1, 1, 2, 4, 8}, {4, 4, 3, 2, 1}},
      {{10, 10, 10, 10}, {2, 2, 2, 2}},
      {{0, 3, 0, 1, 1, 0, 6}, {0, 2, 0, 3, 3, 0, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lengths_for(c.frequencies, 15), c.lengths) << ::testing::PrintToString(c.frequencies);
  }
}

// Against the cost of a Huffman code built the plain way, two lightest at a time from a heap, on
// tables of every size with symbols unused here and there and many equal frequencies.
TEST(HuffmanTest, CostsWhatAPlainHuffmanCodeCosts) {
  std::uint32_t seed = 7;
  const auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int table = 0; table < 300; ++table) {
    const std::size_t count = 2 + next(287);
    std::vector<std::uint64_t> frequencies(count);
    for (std::uint64_t& frequency : frequencies) frequency = next(4) == 0 ? 0 : 1 + next(60);
    frequencies[next(static_cast<std::uint32_t>(count))] = 1;
    frequencies[next(static_cast<std::uint32_t>(count))] = 1;
    // Merging the two lightest adds their weight once for every level below the new node.
    std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> heap;
    for (const std::uint64_t frequency : frequencies) {
      if (frequency > 0) heap.push(frequency);
    }
    std::uint64_t best_cost = 0;
    while (heap.size() > 1) {
      const std::uint64_t first = heap.top();
      heap.pop();
      const std::uint64_t second = heap.top();
      heap.pop();
      best_cost += first + second;
      heap.push(first + second);
    }
    const std::vector<std::uint8_t> lengths = lengths_for(frequencies, 15);
    EXPECT_EQ(cost(frequencies, lengths), best_cost) << "table " << table;
    EXPECT_EQ(code_space(lengths, 15), std::uint64_t{1} << 15) << "table " << table;
  }
}

// Decoders want complete codes, so one symbol in use, or none, still makes a code of two
// one-bit codes.
TEST(HuffmanTest, GivesTwoSymbolsALengthHoweverFewOccur) {
  EXPECT_EQ(lengths_for({0, 0, 7, 0}, 15), (std::vector<std::uint8_t>{1, 0, 1, 0}));
  EXPECT_EQ(lengths_for({0, 0, 0, 0}, 7), (std::vector<std::uint8_t>{1, 1, 0, 0}));
}

// Frequencies that grow like the Fibonacci numbers, or double, make the deepest Huffman trees:
// one more level per symbol. Cut to the limit, the code stays complete, no code passes the
// limit, no rarer symbol gets a shorter code than a commoner one, and it costs at most 1% more
// than the best code within the limit (found by package-merge).
TEST(HuffmanTest, CutsSkewedCodesToTheLimit) {
  struct Case {
    std::string name;
    std::vector<std::uint64_t> frequencies;
    int limit;
    std::uint64_t best_cost;
  };
  std::vector<std::uint64_t> fibonacci{1, 1};
  while (fibonacci.size() < 30) fibonacci.push_back(fibonacci.end()[-1] + fibonacci.end()[-2]);
  std::vector<std::uint64_t> powers;
  for (int i = 0; i < 19; ++i) powers.push_back(std::uint64_t{1} << i);
  const Case cases[] = {
      // 30 symbols within 15 bits; 19 within 7 bits, the limit of the code-length code.
      {"Fibonacci, 30 symbols", fibonacci, 15, 5'702'867},
      {"powers of two, 19 symbols", powers, 7, 1'130'489},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> lengths = lengths_for(c.frequencies, c.limit);
    EXPECT_EQ(code_space(lengths, c.limit), std::uint64_t{1} << c.limit) << c.name;
    EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), c.limit) << c.name;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
      for (std::size_t j = 0; j < lengths.size(); ++j) {
        if (c.frequencies[i] < c.frequencies[j]) {
          EXPECT_GE(lengths[i], lengths[j]) << c.name << ": " << i << " and " << j;
        }
      }
    }
    EXPECT_LE(cost(c.frequencies, lengths), c.best_cost + c.best_cost / 100) << c.name;
  }
}

// The example of RFC 1951, 3.2.2: lengths (3, 3, 3, 3, 3, 2, 4, 4) give the codes 010, 011,
// 100, 101, 110, 00, 1110 and 1111, here bit-reversed.
TEST(HuffmanTest, GivesDeflatesCanonicalCodes) {
  const std::vector<std::uint8_t> lengths{3, 3, 3, 3, 3, 2, 4, 4, 0};
  std::vector<std::uint16_t> codes(lengths.size(), 99);
  canonical_codes(lengths.data(), lengths.size(), codes.data());
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{0b010, 0b110, 0b001, 0b101, 0b011, 0b00, 0b0111,
                                               0b1111, 0}));
}

}  // namespace
}  // namespace loopcheck
