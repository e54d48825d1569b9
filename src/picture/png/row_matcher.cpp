#include "picture/png/row_matcher.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstring>

#include "common/byte_order.hpp"

namespace loopcheck {
namespace {

// A row is a filter type byte, then pixels of this many bytes.
constexpr std::size_t kPixelBytes = 3;
// Where three bytes were last seen, by their hash of this many bits. One place a hash: a second,
// the one before it, made the pictures 1% smaller and the coding a third slower.
constexpr int kHashBits = 14;
// A match shorter than this is weighed against the match one byte on; a longer one is taken as
// it is: it seldom loses to the next one by much, and the second lookup costs as much as the first.
constexpr std::size_t kLookaheadBelow = 8;

// The part of a match's token that its length gives, by length.
constexpr auto kLengthTokens = [] {
  std::array<Token, kMaxMatch + 1> tokens{};
  for (std::size_t symbol = 0; symbol < kLengthBase.size(); ++symbol) {
    const std::size_t end = symbol + 1 < kLengthBase.size() ? kLengthBase[symbol + 1] : 259;
    for (std::size_t length = kLengthBase[symbol]; length < end; ++length) {
      tokens[length] =
          static_cast<Token>(257 + symbol) | static_cast<Token>(length - kLengthBase[symbol]) << 9;
    }
  }
  return tokens;
}();

// Distance symbols, by distance - 1 below 256, then by (distance - 1) / 128: every symbol from
// 16 on starts at a multiple of 128, plus one.
constexpr auto kNearDistanceSymbols = [] {
  std::array<std::uint8_t, 256> symbols{};
  for (std::size_t d = 1, symbol = 0; d <= 256; ++d) {
    if (symbol + 1 < kDistanceBase.size() && d >= kDistanceBase[symbol + 1]) ++symbol;
    symbols[d - 1] = static_cast<std::uint8_t>(symbol);
  }
  return symbols;
}();
constexpr auto kFarDistanceSymbols = [] {
  std::array<std::uint8_t, 256> symbols{};
  for (std::size_t high = 2, symbol = 0; high < 256; ++high) {
    while (symbol + 1 < kDistanceBase.size() && high * 128 + 1 >= kDistanceBase[symbol + 1]) {
      ++symbol;
    }
    symbols[high] = static_cast<std::uint8_t>(symbol);
  }
  return symbols;
}();

// The three bytes at `bytes`, which can be read four at a time.
std::uint32_t three_bytes(const std::uint8_t* bytes) { return load_le32(bytes) & 0xFFFFFF; }

std::uint32_t hash(std::uint32_t three) { return (three * 0x9E3779B1u) >> (32 - kHashBits); }

// The length of the run of `byte` that `data` starts with.
std::size_t run_of(const std::uint8_t* data, std::size_t size, std::uint8_t byte) {
  std::size_t run = 0;
#if defined(__SSE2__)
  const __m128i pattern = _mm_set1_epi8(static_cast<char>(byte));
  for (; size - run >= 16; run += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + run));
    const auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, pattern)));
    if (same != 0xFFFF) return run + static_cast<std::size_t>(__builtin_ctz(~same));
  }
#endif
  // Eight at a time, as common_length compares.
  const std::uint64_t repeated = std::uint64_t{byte} * 0x0101010101010101u;
  for (; size - run >= 8; run += 8) {
    const std::uint64_t differ = load_le64(data + run) ^ repeated;
    if (differ != 0) return run + static_cast<std::size_t>(__builtin_ctzll(differ) / 8);
  }
  while (run < size && data[run] == byte) ++run;
  return run;
}

// How many bytes `a` and `b` have in common at their start, at most `limit`.
std::size_t common_length(const std::uint8_t* a, const std::uint8_t* b, std::size_t limit) {
  std::size_t length = 0;
  for (; limit - length >= 8; length += 8) {
    // In little-endian order the first byte that differs holds the lowest bit that does.
    const std::uint64_t x = load_le64(a + length);
    const std::uint64_t y = load_le64(b + length);
    if (x != y) return length + static_cast<std::size_t>(__builtin_ctzll(x ^ y) / 8);
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

}  // namespace

Token match_token(std::size_t length, std::size_t distance) {
  const std::size_t d = distance - 1;
  const std::uint32_t symbol = d < 256 ? kNearDistanceSymbols[d] : kFarDistanceSymbols[d >> 7];
  return kLengthTokens[length] | symbol << 14 |
         static_cast<Token>(distance - kDistanceBase[symbol]) << 19;
}

std::size_t RowMatcher::history_rows(std::size_t row_size) {
  return std::min(kMostHistoryRows, kWindow / row_size);
}

RowMatcher::RowMatcher(std::size_t row_size, std::uint32_t most_rows)
    : row_size_(row_size),
      history_rows_(history_rows(row_size)),
      row_shift_(row_size > 1 ? 64 - __builtin_clzll(row_size - 1) : 0),
      // Numbers for a row and the rows before it, at the least.
      last_serial_(std::min(0xFFFFFFFFu >> row_shift_,
                            std::max(most_rows, std::uint32_t{kMostHistoryRows + 1}))),
      // As if the serial numbers had run out, so that the first row clears the table: the
      // thread that adds rows touches it, not the one that makes the matcher.
      serial_(last_serial_),
      table_(new std::uint32_t[std::size_t{1} << kHashBits]) {}

RowMatcher::~RowMatcher() = default;

// The table holds, for each hash of three bytes, where they were last looked up, with the
// row's serial number: entries of rows out of reach do not count, and a candidate's bytes are
// compared before it is taken, so a match copies exactly what it finds, from the row itself or
// from the rows before it that it is given.
Token* RowMatcher::add(const std::uint8_t* row, const std::uint8_t* const* history,
                       std::size_t count, Token* out, std::size_t& reach) {
  // A row's serial number follows the last one when the table holds the rows before it, that
  // is when they went through here in turn; otherwise the rows before it take numbers never
  // used, and their positions are entered anew.
  std::uint32_t serial;
  std::size_t held = held_;
  if (held_ >= count && serial_ < last_serial_) {
    serial = serial_ + 1;
  } else {
    held = count;
    if (last_serial_ - serial_ <= count) {
      std::fill_n(table_.get(), std::size_t{1} << kHashBits, 0);
      serial_ = 0;
    }
    serial = serial_ + static_cast<std::uint32_t>(count) + 1;
    for (std::size_t back = count; back > 0; --back) {
      remember(history[back - 1], serial - static_cast<std::uint32_t>(back));
    }
  }
  serial_ = serial;
  held_ = std::min(held + 1, history_rows_);

  const std::size_t size = row_size_;
  const int shift = row_shift_;
  std::uint32_t* const table = table_.get();
  const std::uint32_t base = serial << shift;
  const std::uint32_t offset_mask = (std::uint32_t{1} << shift) - 1;
  Token* const first_token = out;
  reach = 0;  // how many rows back the matches chosen so far reach

  struct Match {
    std::size_t length = 0;
    std::size_t distance = 0;
    std::size_t back = 0;                  // how many rows back the match copies from
    const std::uint8_t* source = nullptr;  // that row
    std::size_t from = 0;                  // and where in it
  };
  // The rows a match can copy from, by how many rows back they are.
  std::array<const std::uint8_t*, kMostHistoryRows + 1> sources;
  sources[0] = row;
  std::copy_n(history, count, sources.begin() + 1);

  // The match at `at`, whose three bytes are `bytes`, that the table's entry for them gives, if
  // any; the entry then names `at`.
  const auto find = [&](std::size_t at, std::uint32_t bytes) __attribute__((always_inline)) {
    std::uint32_t& entry = table[hash(bytes)];
    const std::uint32_t seen = entry;
    entry = base | static_cast<std::uint32_t>(at);
    // An entry of a row out of reach, or of no row, is more than `count` rows back.
    const std::uint32_t back = serial - (seen >> shift);
    if (back > count) return Match{};
    const std::size_t from = seen & offset_mask;
    const std::uint8_t* source = sources[back];
    if (three_bytes(source + from) != bytes) return Match{};
    const std::size_t distance = back * size + at - from;
    if (distance > kWindow) return Match{};
    // A match from an earlier row stops at that row's end.
    const std::size_t limit = std::min({kMaxMatch, size - at, back == 0 ? size : size - from});
    const std::size_t length = kMinMatch + common_length(source + from + kMinMatch,
                                                         row + at + kMinMatch, limit - kMinMatch);
    return Match{length, distance, back, source, from};
  };

  // A run of the byte before: a match at distance 1, in pieces of at most the longest match,
  // none left shorter than the shortest.
  const auto add_run = [&](std::size_t run) {
    while (run > 0) {
      const std::size_t piece = run <= kMaxMatch ? run : std::min(kMaxMatch, run - kMinMatch);
      *out++ = match_token(piece, 1);
      run -= piece;
    }
  };

  std::size_t i = 0;
  while (i < size) {
    if (size - i < 4) {
      // The last bytes, too few to look up: runs and literals only.
      if (i > 0 && row[i] == row[i - 1]) {
        const std::size_t run = run_of(row + i, size - i, row[i - 1]);
        if (run >= kMinMatch) {
          add_run(run);
          i += run;
          continue;
        }
      }
      *out++ = literal_token(row[i]);
      ++i;
      continue;
    }
    // The next three bytes tell a run of the byte before, and are looked up if they are none.
    const std::uint32_t bytes = three_bytes(row + i);
    if (i > 0 && bytes == row[i - 1] * 0x010101u) {
      const std::size_t run =
          kMinMatch + run_of(row + i + kMinMatch, size - i - kMinMatch, row[i - 1]);
      add_run(run);
      i += run;
      continue;
    }
    // A stretch of zeros, which most of a filtered row is, is a zero and a run of it: no
    // lookup, and no entries, as no lookup wants three zeros from the table.
    if (bytes == 0) {
      const std::size_t run = kMinMatch + run_of(row + i + kMinMatch, size - i - kMinMatch, 0);
      if (run > kMinMatch) {
        *out++ = literal_token(0);
        add_run(run - 1);
        i += run;
        continue;
      }
    }
    // Only a pixel's first byte is looked up, and entered by its lookup, with the byte after it
    // where it starts a short match. Where rows differ, they differ by whole pixels, so a match
    // that begins inside a pixel is found from the next pixel's first byte and takes in the
    // literals before it, as any match does.
    if (i % kPixelBytes != 1) {
      *out++ = literal_token(row[i]);
      ++i;
      continue;
    }
    Match match = find(i, bytes);
    if (match.length > 0) {
      // A longer match one byte on wins over a short one.
      if (match.length < kLookaheadBelow && size - i >= 5) {
        const Match next = find(i + 1, three_bytes(row + i + 1));
        if (next.length > match.length) {
          *out++ = literal_token(row[i]);
          ++i;
          match = next;
        }
      }
      // The match takes in the literals before it that its source repeats too.
      while (match.length < kMaxMatch && out > first_token && token_symbol(out[-1]) < 256 &&
             match.from > 0 && row[i - 1] == match.source[match.from - 1]) {
        --out;
        --i;
        --match.from;
        ++match.length;
      }
      *out++ = match_token(match.length, match.distance);
      reach = std::max(reach, match.back);
      i += match.length;
      continue;
    }
    *out++ = literal_token(row[i]);
    ++i;
  }
  return out;
}

void RowMatcher::remember(const std::uint8_t* row, std::uint32_t serial) {
  // Only positions with four bytes to read.
  const std::size_t end = row_size_ >= 4 ? row_size_ - 3 : 0;
  if (end == 0) return;
  const std::uint32_t base = serial << row_shift_;
  const auto enter = [&](std::size_t position) {
    table_[hash(three_bytes(row + position))] = base | static_cast<std::uint32_t>(position);
  };
  enter(0);
  std::size_t j = 1;
#if defined(__SSE2__)
  // Sixteen positions at a time: a byte that equals the one before it is no change.
  for (; end - j >= 16; j += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + j - 1));
    auto changes = static_cast<unsigned>(~_mm_movemask_epi8(_mm_cmpeq_epi8(here, before))) & 0xFFFF;
    for (; changes != 0; changes &= changes - 1) {
      enter(j + static_cast<std::size_t>(__builtin_ctz(changes)));
    }
  }
#endif
  for (; j < end; ++j) {
    if (row[j] != row[j - 1]) enter(j);
  }
}

}  // namespace loopcheck
