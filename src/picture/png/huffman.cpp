#include "picture/png/huffman.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace loopcheck {
namespace {

constexpr int kMaxBits = 15;  // the longest code deflate allows

}  // namespace

// Huffman's code where it fits the limit. Otherwise package-merge: the cheapest code within the
// limit is the cheapest set of 2n - 2 "coins" drawn from `limit` lists, one per code length, where
// a list holds every symbol at its frequency and, but for the deepest, the packages of two items of
// the list one level deeper, cheapest first. A symbol's length is the number of lists its coin is
// drawn from; drawn coins are the cheapest of each list, so the lightest symbols come first in
// every list's share.
void huffman_lengths(const std::uint64_t* frequencies, std::size_t count, int limit,
                     std::uint8_t* lengths) {
  // The symbols that get a length, lightest first; ties go by symbol, so the code depends only
  // on the frequencies.
  std::array<std::pair<std::uint64_t, std::size_t>, kMaxHuffmanSymbols> leaves;
  std::size_t n = 0;
  for (std::size_t symbol = 0; symbol < count; ++symbol) {
    lengths[symbol] = 0;
    if (frequencies[symbol] > 0) leaves[n++] = {frequencies[symbol], symbol};
  }
  for (std::size_t symbol = 0; n < 2; ++symbol) {
    if (frequencies[symbol] == 0) leaves[n++] = {0, symbol};
  }
  std::sort(leaves.begin(), leaves.begin() + static_cast<std::ptrdiff_t>(n));

  // Huffman's tree, from the sorted leaves in one pass: the nodes made come in order of weight,
  // so the two lightest are always at the fronts of the leaves and of the nodes. Node n + j is
  // the j-th made; every item's parent is made after it, and the root last.
  {
    std::array<std::uint64_t, kMaxHuffmanSymbols> node_weights;
    std::array<std::uint16_t, 2 * kMaxHuffmanSymbols> parents;
    std::size_t leaf = 0;
    std::size_t node = 0;
    for (std::size_t made = 0; made + 1 < n; ++made) {
      std::uint64_t weight = 0;
      for (int child = 0; child < 2; ++child) {
        const bool take_leaf =
            leaf < n && (node == made || leaves[leaf].first <= node_weights[node]);
        const std::size_t item = take_leaf ? leaf++ : n + node++;
        weight += take_leaf ? leaves[item].first : node_weights[item - n];
        parents[item] = static_cast<std::uint16_t>(n + made);
      }
      node_weights[made] = weight;
    }
    // Depths from the root down; a leaf's depth is its code's length.
    std::array<std::uint16_t, 2 * kMaxHuffmanSymbols> depths;
    const std::size_t root = 2 * n - 2;
    depths[root] = 0;
    bool fits = true;
    for (std::size_t item = root; item-- > 0;) {
      depths[item] = static_cast<std::uint16_t>(depths[parents[item]] + 1);
      fits = fits && depths[item] <= limit;
    }
    if (fits) {
      for (std::size_t i = 0; i < n; ++i) {
        lengths[leaves[i].second] = static_cast<std::uint8_t>(depths[i]);
      }
      return;
    }
  }

  // Each list as weights, and whether each item is a symbol or a package, deepest list first.
  constexpr std::size_t kMaxItems = 2 * kMaxHuffmanSymbols;
  std::array<std::array<bool, kMaxItems>, kMaxBits> is_symbol;
  std::array<std::uint64_t, kMaxItems> weights;
  std::array<std::uint64_t, kMaxItems> merged;
  std::size_t size = n;
  for (std::size_t i = 0; i < n; ++i) {
    weights[i] = leaves[i].first;
    is_symbol[0][i] = true;
  }
  const auto levels = static_cast<std::size_t>(limit);
  for (std::size_t level = 1; level < levels; ++level) {
    const std::size_t packages = size / 2;
    std::size_t leaf = 0;
    std::size_t package = 0;
    std::size_t out = 0;
    while (leaf < n || package < packages) {
      const bool take_leaf =
          package == packages ||
          (leaf < n && leaves[leaf].first <= weights[2 * package] + weights[2 * package + 1]);
      is_symbol[level][out] = take_leaf;
      merged[out++] =
          take_leaf ? leaves[leaf++].first : weights[2 * package] + weights[2 * package + 1];
      if (!take_leaf) ++package;
    }
    std::copy_n(merged.begin(), out, weights.begin());
    size = out;
  }
  // Draw the 2n - 2 cheapest items of the shallowest list, and the items of the deeper lists
  // its packages hold.
  std::size_t drawn = 2 * n - 2;
  for (std::size_t level = levels; level-- > 0;) {
    std::size_t symbols = 0;
    for (std::size_t i = 0; i < drawn; ++i) symbols += is_symbol[level][i];
    for (std::size_t i = 0; i < symbols; ++i) ++lengths[leaves[i].second];
    drawn = 2 * (drawn - symbols);
  }
}

void canonical_codes(const std::uint8_t* lengths, std::size_t count, std::uint16_t* codes) {
  std::array<std::uint32_t, kMaxBits + 2> at_length{};
  for (std::size_t symbol = 0; symbol < count; ++symbol) ++at_length[lengths[symbol]];
  at_length[0] = 0;
  // The first code of each length follows the codes one bit shorter.
  std::array<std::uint32_t, kMaxBits + 2> next{};
  for (int length = 1; length <= kMaxBits; ++length) {
    next[static_cast<std::size_t>(length)] = (next[static_cast<std::size_t>(length) - 1] +
                                              at_length[static_cast<std::size_t>(length) - 1])
                                             << 1;
  }
  for (std::size_t symbol = 0; symbol < count; ++symbol) {
    const int length = lengths[symbol];
    std::uint32_t code = length > 0 ? next[static_cast<std::size_t>(length)]++ : 0;
    std::uint32_t reversed = 0;
    for (int bit = 0; bit < length; ++bit, code >>= 1) reversed = reversed << 1 | (code & 1);
    codes[symbol] = static_cast<std::uint16_t>(reversed);
  }
}

}  // namespace loopcheck
