#include "picture/png/deflate.hpp"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "common/byte_order.hpp"
#include "picture/png/deflate_format.hpp"
#include "picture/png/huffman.hpp"
#include "picture/png/row_matcher.hpp"

namespace loopcheck {
namespace {

// A block ends before the row that would take its tokens past this many, unless it is empty,
// and before its row past kBlockRows, which bounds the memory taken by rows added again.
constexpr std::size_t kBlockTokens = 1 << 15;
constexpr std::size_t kBlockRows = 1 << 16;
// Tokens are coded this many at a time at most, each taking at most kMaxTokenBytes.
constexpr std::size_t kTokenPiece = 1 << 12;
constexpr std::size_t kMaxTokenBytes = 6;
static_assert(kMaxTokenBits <= 8 * kMaxTokenBytes, "a token's code fits its room");
// Enough for the header of any block.
constexpr std::size_t kMaxHeaderBytes = 1 << 10;
// Room beyond what is coded, for the 8-byte stores of the bit writer and the stream's end.
constexpr std::size_t kSlack = 16;
constexpr std::size_t kPieceBytes = kTokenPiece * kMaxTokenBytes;

// Bits on their way out, least significant first: whole bytes go out as soon as they are
// complete, by 8-byte little-endian stores that may write up to 8 bytes past the last one.
struct BitWriter {
  std::uint8_t* out;
  std::uint64_t pending = 0;
  int count = 0;  // pending bits, always fewer than 8 between calls

  // Writes the `length` low bits of `bits`, which holds no others; `length` is at most 56.
  void put(std::uint64_t bits, int length) {
    pending |= bits << count;
    count += length;
    store_le64(out, pending);
    out += count >> 3;
    pending >>= count & 56;
    count &= 7;
  }

  // Writes `bit_count` bits kept least significant first at `bits`, which can be read up to 8
  // bytes past them.
  void copy(const std::uint8_t* bits, std::size_t bit_count) {
    // Whole words first: each goes out `count` bits up, its top `count` bits left pending.
    for (; bit_count >= 64; bit_count -= 64, bits += 8) {
      const std::uint64_t word = load_le64(bits);
      store_le64(out, pending | word << count);
      out += 8;
      pending = word >> 1 >> (63 - count);
    }
    for (; bit_count >= 56; bit_count -= 56, bits += 7) put(load_le64(bits) & 0xFFFFFFFFFFFFFF, 56);
    if (bit_count > 0) {
      put(load_le64(bits) & ((std::uint64_t{1} << bit_count) - 1), static_cast<int>(bit_count));
    }
  }

  // The bits written from `start` on.
  std::size_t bits_since(const std::uint8_t* start) const {
    return static_cast<std::size_t>(out - start) * 8 + static_cast<std::size_t>(count);
  }
};

// A block's code: lengths and bit-reversed codes, by symbol, and the bits a token takes with
// the extra bits of its symbol. The distance symbol that literals name has an empty code.
struct Code {
  std::array<std::uint8_t, kFixedLengthSymbols> lengths{};
  std::array<std::uint16_t, kFixedLengthSymbols> codes{};
  std::array<std::uint8_t, kDistanceSymbols + 1> distance_lengths{};
  std::array<std::uint16_t, kDistanceSymbols + 1> distance_codes{};
  std::array<std::uint8_t, kFixedLengthSymbols> symbol_bits{};
  std::array<std::uint8_t, kDistanceSymbols + 1> distance_bits{};

  // Fills in the codes and the bits with extra bits, from the lengths.
  void make_codes() {
    canonical_codes(lengths.data(), kFixedLengthSymbols, codes.data());
    canonical_codes(distance_lengths.data(), kDistanceSymbols, distance_codes.data());
    for (std::size_t symbol = 0; symbol < kFixedLengthSymbols; ++symbol) {
      symbol_bits[symbol] = static_cast<std::uint8_t>(
          lengths[symbol] +
          (symbol > kEndOfBlock && symbol < 286 ? kLengthExtra[symbol - 257] : 0));
    }
    for (std::size_t symbol = 0; symbol < kDistanceSymbols; ++symbol) {
      distance_bits[symbol] =
          static_cast<std::uint8_t>(distance_lengths[symbol] + kDistanceExtra[symbol]);
    }
  }
};

// A dynamic block's header: how many code lengths it gives, the code lengths run-length coded
// as symbols of the code-length code and their extra bits, and that code.
struct Header {
  std::size_t literal_count = 0;
  std::size_t distance_count = 0;
  std::size_t length_code_count = 0;
  std::array<std::uint8_t, kCodeLengthSymbols> length_code_lengths{};
  std::array<std::uint16_t, kCodeLengthSymbols> length_codes{};
  std::array<std::uint8_t, kLengthSymbols + kDistanceSymbols> symbols{};
  std::array<std::uint8_t, kLengthSymbols + kDistanceSymbols> extras{};
  std::size_t symbol_count = 0;
  std::uint64_t bits = 0;  // the header's size, the block type's three bits left out
};

// Code lengths run-length coded: runs of zeros by symbols 17 (3 to 10) and 18 (11 to 138), runs
// of another length by the length once and symbol 16 (3 to 6 more).
Header make_header(const Code& code) {
  Header header;
  header.literal_count = kLengthSymbols;
  while (code.lengths[header.literal_count - 1] == 0) --header.literal_count;
  header.distance_count = kDistanceSymbols;
  while (code.distance_lengths[header.distance_count - 1] == 0) --header.distance_count;
  std::array<std::uint8_t, kLengthSymbols + kDistanceSymbols> lengths{};
  std::copy_n(code.lengths.begin(), header.literal_count, lengths.begin());
  std::copy_n(code.distance_lengths.begin(), header.distance_count,
              lengths.begin() + static_cast<std::ptrdiff_t>(header.literal_count));
  const std::size_t total = header.literal_count + header.distance_count;

  std::array<std::uint64_t, kCodeLengthSymbols> frequencies{};
  const auto emit = [&](std::size_t symbol, std::size_t extra) {
    header.symbols[header.symbol_count] = static_cast<std::uint8_t>(symbol);
    header.extras[header.symbol_count++] = static_cast<std::uint8_t>(extra);
    ++frequencies[symbol];
  };
  for (std::size_t i = 0; i < total;) {
    const std::uint8_t length = lengths[i];
    std::size_t run = 1;
    while (i + run < total && lengths[i + run] == length) ++run;
    i += run;
    if (length == 0) {
      for (; run >= 11; run -= std::min<std::size_t>(run, 138)) {
        emit(18, std::min<std::size_t>(run, 138) - 11);
      }
      if (run >= 3) {
        emit(17, run - 3);
        run = 0;
      }
    } else {
      emit(length, 0);
      for (--run; run >= 3; run -= std::min<std::size_t>(run, 6)) {
        emit(16, std::min<std::size_t>(run, 6) - 3);
      }
    }
    for (; run > 0; --run) emit(length, 0);
  }
  huffman_lengths(frequencies.data(), kCodeLengthSymbols, kMaxCodeLengthBits,
                  header.length_code_lengths.data());
  canonical_codes(header.length_code_lengths.data(), kCodeLengthSymbols,
                  header.length_codes.data());
  header.length_code_count = kCodeLengthSymbols;
  while (header.length_code_lengths[kCodeLengthOrder[header.length_code_count - 1]] == 0) {
    --header.length_code_count;
  }
  header.length_code_count = std::max<std::size_t>(header.length_code_count, 4);
  header.bits = 5 + 5 + 4 + 3 * header.length_code_count + 2 * frequencies[16] +
                3 * frequencies[17] + 7 * frequencies[18];
  for (std::size_t symbol = 0; symbol < kCodeLengthSymbols; ++symbol) {
    header.bits += frequencies[symbol] * header.length_code_lengths[symbol];
  }
  return header;
}

void write_header(BitWriter& bits, const Header& header) {
  bits.put(header.literal_count - 257, 5);
  bits.put(header.distance_count - 1, 5);
  bits.put(header.length_code_count - 4, 4);
  for (std::size_t i = 0; i < header.length_code_count; ++i) {
    bits.put(header.length_code_lengths[kCodeLengthOrder[i]], 3);
  }
  for (std::size_t i = 0; i < header.symbol_count; ++i) {
    const std::uint8_t symbol = header.symbols[i];
    bits.put(header.length_codes[symbol], header.length_code_lengths[symbol]);
    if (symbol >= 16) bits.put(header.extras[i], symbol == 16 ? 2 : symbol == 17 ? 3 : 7);
  }
}

// A token in one write: its symbol and extra bits, then its distance's, which for a literal
// are none.
static_assert(kMaxTokenBits <= 56, "a token's code goes out in one put");
void write_tokens(BitWriter& to, const Code& code, const Token* token, const Token* end) {
  // A copy of the writer whose address is not taken: its stores of code bytes cannot change it,
  // so it stays in registers.
  BitWriter bits = to;
  for (; token != end; ++token) {
    const Token t = *token;
    const std::uint32_t symbol = token_symbol(t);
    const std::uint32_t distance = token_distance_symbol(t);
    const int length = code.lengths[symbol];
    const int with_extra = code.symbol_bits[symbol];
    const std::uint64_t value =
        code.codes[symbol] | std::uint64_t{token_length_extra(t)} << length |
        std::uint64_t{code.distance_codes[distance]} << with_extra |
        std::uint64_t{token_distance_extra(t)} << (with_extra + code.distance_lengths[distance]);
    bits.put(value, with_extra + code.distance_bits[distance]);
  }
  to = bits;
}

}  // namespace

class RowDeflater::Coder {
 public:
  Coder(std::size_t row_size, std::size_t period, std::uint32_t most_rows)
      : row_size_(row_size),
        period_(period),
        matcher_(row_size, most_rows),
        // A block's tokens never outgrow this, as a row has at most a token a byte; its pages
        // are touched only as tokens come.
        tokens_(new Token[std::max(kBlockTokens, row_size)]),
        recent_(period) {}

  std::size_t history_rows() const { return matcher_.history_rows(); }

  void add(const std::uint8_t* row, const std::uint8_t* const* history, std::size_t count,
           bool repeats) {
    const std::size_t same_before = same_before_;
    same_before_ = repeats ? same_before_ + 1 : 0;
    if (repeats && part_rows_ >= period_) {
      const RowId above = recent_[part_rows_ % period_];
      // The row a period above copies from itself and from at most `reach` rows before it. The
      // `same_before` rows before this one hold what the rows a period above them hold, so where
      // they are as many, the code of that row gives back this one, as long as its block lasts.
      if (above.block == block_ && order_.size() < kBlockRows &&
          rows_[above.index].reach <= same_before) {
        matcher_.skip();
        append(above.index);
        note(above);
        return;
      }
    }
    if (!order_.empty() &&
        (order_.size() >= kBlockRows || token_count_ + row_size_ > kBlockTokens)) {
      write_block(false);
    }
    Row kept;
    kept.first_token = token_count_;
    Token* const end = matcher_.add(row, history, count, tokens_.get() + token_count_, kept.reach);
    token_count_ = static_cast<std::size_t>(end - tokens_.get());
    kept.end_token = token_count_;
    kept.checksum = libdeflate_adler32(1, row, row_size_);
    rows_.push_back(kept);
    const RowId added{block_, static_cast<std::uint32_t>(rows_.size() - 1)};
    append(added.index);
    note(added);
  }

  void finish(bool last) {
    write_block(last);
    make_room(kSlack);
    if (!last) {
      // A sync flush: an empty stored block without BFINAL, its three bits, the padding to a
      // whole byte that every stored block takes, and its length, 0, with that length's
      // complement.
      bits_.put(0, 3);
      bits_.out += bits_.count > 0;
      for (const int byte : {0x00, 0x00, 0xFF, 0xFF})
        *bits_.out++ = static_cast<std::uint8_t>(byte);
    } else {
      bits_.out += bits_.count > 0;
    }
    bits_.pending = 0;
    bits_.count = 0;
    code_->resize(static_cast<std::size_t>(bits_.out - code_->data()));
    code_ = nullptr;
  }

  std::uint32_t checksum() const { return adler_; }

  void start_part(CodeBuffer& code) {
    code_ = &code;
    bits_ = BitWriter{code.make_room(code.size(), kSlack) + code.size()};
    matcher_.forget();
    part_rows_ = 0;
    same_before_ = 0;
    adler_ = 1;
    token_count_ = 0;
    rows_.clear();
    order_.clear();
    ++block_;
  }

 private:
  // Where a row's code is: the block it was gathered in, and its place among the block's rows.
  struct RowId {
    std::uint64_t block = ~std::uint64_t{0};
    std::uint32_t index = 0;
  };

  // Notes the code of the row just added, for the row a period below it.
  void note(RowId id) {
    if (period_ > 0) recent_[part_rows_ % period_] = id;
    ++part_rows_;
  }

  // A row of the block being gathered: its tokens, how many rows back they reach, its checksum
  // and how often the block holds it; and, once coded, where its code is kept when the block
  // holds it more than once.
  struct Row {
    std::size_t first_token = 0;
    std::size_t end_token = 0;
    std::size_t reach = 0;
    std::uint32_t checksum = 1;
    std::uint32_t uses = 0;
    bool kept = false;
    std::size_t kept_at = 0;
    std::size_t kept_bits = 0;
  };

  // A row held again adds to the stream's checksum what it added the first time.
  void append(std::uint32_t index) {
    Row& row = rows_[index];
    ++row.uses;
    order_.push_back(index);
    adler_ = combine_adler32(adler_, row.checksum, row_size_);
  }

  // Writes the block gathered so far and starts the next. Its code comes from the counts of its
  // symbols, each row's counted as often as the block holds it; the fixed code serves instead
  // when it costs less, as it does for the smallest blocks.
  void write_block(bool final) {
    // Counted in two sets, alternate tokens in each, so that a count waits less often on the
    // one just made to the same symbol. A literal counts its distance symbol in the last place,
    // which names no distance.
    std::array<std::array<std::uint64_t, kLengthSymbols>, 2> counts{};
    std::array<std::array<std::uint64_t, kDistanceSymbols + 1>, 2> distance_counts{};
    for (const Row& row : rows_) {
      const Token* token = tokens_.get() + row.first_token;
      const Token* const end = tokens_.get() + row.end_token;
      for (; end - token >= 2; token += 2) {
        counts[0][token_symbol(token[0])] += row.uses;
        distance_counts[0][token_distance_symbol(token[0])] += row.uses;
        counts[1][token_symbol(token[1])] += row.uses;
        distance_counts[1][token_distance_symbol(token[1])] += row.uses;
      }
      if (token != end) {
        counts[0][token_symbol(*token)] += row.uses;
        distance_counts[0][token_distance_symbol(*token)] += row.uses;
      }
    }
    std::array<std::uint64_t, kLengthSymbols> frequencies;
    for (std::size_t symbol = 0; symbol < kLengthSymbols; ++symbol) {
      frequencies[symbol] = counts[0][symbol] + counts[1][symbol];
    }
    frequencies[kEndOfBlock] = 1;
    std::array<std::uint64_t, kDistanceSymbols + 1> distance_frequencies;
    for (std::size_t symbol = 0; symbol <= kDistanceSymbols; ++symbol) {
      distance_frequencies[symbol] = distance_counts[0][symbol] + distance_counts[1][symbol];
    }
    Code code;
    huffman_lengths(frequencies.data(), kLengthSymbols, kMaxCodeBits, code.lengths.data());
    huffman_lengths(distance_frequencies.data(), kDistanceSymbols, kMaxCodeBits,
                    code.distance_lengths.data());
    const Header header = make_header(code);
    std::uint64_t dynamic_bits = header.bits;
    std::uint64_t fixed_bits = 0;
    for (std::size_t symbol = 0; symbol < kLengthSymbols; ++symbol) {
      dynamic_bits += frequencies[symbol] * code.lengths[symbol];
      fixed_bits += frequencies[symbol] * kFixedLengths[symbol];
    }
    for (std::size_t symbol = 0; symbol < kDistanceSymbols; ++symbol) {
      dynamic_bits += distance_frequencies[symbol] * code.distance_lengths[symbol];
      fixed_bits += distance_frequencies[symbol] * kFixedDistanceLength;
    }
    const bool fixed = fixed_bits <= dynamic_bits;
    if (fixed) {
      code.lengths = kFixedLengths;
      std::fill_n(code.distance_lengths.begin(), kDistanceSymbols, kFixedDistanceLength);
    }
    code.make_codes();

    make_room(kMaxHeaderBytes);
    bits_.put(final ? 1 : 0, 1);  // BFINAL
    bits_.put(fixed ? 1 : 2, 2);  // BTYPE: fixed or dynamic Huffman codes
    if (!fixed) write_header(bits_, header);

    // The rows in order. A row the block holds more than once is coded the first time into
    // `kept_`, and its bits are copied from there every time.
    kept_.clear();
    for (const std::uint32_t index : order_) {
      Row& row = rows_[index];
      const Token* tokens = tokens_.get();
      if (row.uses > 1 && !row.kept) {
        row.kept = true;
        row.kept_at = kept_.size();
        kept_.resize(kept_.size() + (row.end_token - row.first_token) * kMaxTokenBytes + kSlack);
        BitWriter keeper{kept_.data() + row.kept_at};
        write_tokens(keeper, code, tokens + row.first_token, tokens + row.end_token);
        row.kept_bits = keeper.bits_since(kept_.data() + row.kept_at);
      }
      if (row.kept) {
        make_room(row.kept_bits / 8 + 1);
        bits_.copy(kept_.data() + row.kept_at, row.kept_bits);
        continue;
      }
      for (std::size_t t = row.first_token; t < row.end_token; t += kTokenPiece) {
        make_room(kPieceBytes);
        write_tokens(bits_, code, tokens + t, tokens + std::min(row.end_token, t + kTokenPiece));
      }
    }
    make_room(kSlack);
    bits_.put(code.codes[kEndOfBlock], code.lengths[kEndOfBlock]);

    token_count_ = 0;
    rows_.clear();
    order_.clear();
    ++block_;
  }

  // Room for `bytes` more past the bits written, and for the bit writer's stores past them.
  void make_room(std::size_t bytes) {
    const auto used = static_cast<std::size_t>(bits_.out - code_->data());
    // The pending bits are stored at the first byte past the written ones.
    bits_.out = code_->make_room(used, bytes + kSlack) + used;
  }

  const std::size_t row_size_;
  const std::size_t period_;
  RowMatcher matcher_;
  CodeBuffer* code_ = nullptr;  // of the part being coded
  BitWriter bits_{nullptr};
  std::uint32_t adler_ = 1;  // of the bytes added so far
  // The block being gathered: the tokens of its rows, its rows, and their order.
  std::uint64_t block_ = 0;
  std::unique_ptr<Token[]> tokens_;
  std::size_t token_count_ = 0;
  std::vector<Row> rows_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint8_t> kept_;  // the code of rows held more than once
  // The code of the last period of rows of the part, row r at r % period, and how many rows of
  // the part came so far, and how many of the last ones in a row were said to repeat.
  std::vector<RowId> recent_;
  std::size_t part_rows_ = 0;
  std::size_t same_before_ = 0;
};

RowDeflater::RowDeflater(std::size_t row_size, std::size_t period, std::uint32_t most_rows)
    : coder_(std::make_unique<Coder>(row_size, period, most_rows)) {}
RowDeflater::~RowDeflater() = default;

std::size_t RowDeflater::history_rows() const { return coder_->history_rows(); }
std::size_t RowDeflater::history_rows(std::size_t row_size) {
  return RowMatcher::history_rows(row_size);
}
void RowDeflater::start_part(CodeBuffer& code) { coder_->start_part(code); }
void RowDeflater::add(const std::uint8_t* row, const std::uint8_t* const* history,
                      std::size_t count, bool repeats) {
  coder_->add(row, history, count, repeats);
}
void RowDeflater::finish(bool last) { coder_->finish(last); }
std::uint32_t RowDeflater::checksum() const { return coder_->checksum(); }

std::uint8_t* CodeBuffer::make_room(std::size_t used, std::size_t room) {
  if (capacity_ - used < room) {
    const std::size_t capacity = std::max(2 * capacity_, used + room);
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[capacity]);
    // The byte past the used ones may hold bits on their way out.
    if (capacity_ > 0) std::memcpy(bytes.get(), bytes_.get(), std::min(used + 1, capacity_));
    bytes_ = std::move(bytes);
    capacity_ = capacity;
  }
  return bytes_.get();
}

void CodeBuffer::append(const std::uint8_t* data, std::size_t size) {
  make_room(size_, size);
  std::memcpy(bytes_.get() + size_, data, size);
  size_ += size;
}

void start_zlib_stream(CodeBuffer& code) {
  static constexpr std::uint8_t kZlibHeader[2] = {0x78, 0x01};
  code.append(kZlibHeader, sizeof kZlibHeader);
}

void end_zlib_stream(CodeBuffer& code, std::uint32_t checksum) {
  std::uint8_t bytes[4];
  store_be32(bytes, checksum);
  code.append(bytes, sizeof bytes);
}

std::uint32_t combine_adler32(std::uint32_t first, std::uint32_t second,
                              std::uint64_t second_size) {
  // Adler-32 is the pair (A, B) mod 65521: A is 1 plus the sum of the bytes, B the sum of A after
  // each byte. Appending n bytes adds their sum to A; to B it adds n times the first piece's A,
  // less the 1 the second piece's B counted n times, plus that B.
  constexpr std::uint64_t kModulus = 65521;
  const std::uint64_t n = second_size % kModulus;
  const std::uint64_t first_a = first & 0xFFFF, first_b = first >> 16;
  const std::uint64_t second_a = second & 0xFFFF, second_b = second >> 16;
  const std::uint64_t a = (first_a + second_a + kModulus - 1) % kModulus;
  const std::uint64_t b = (first_b + second_b + n * first_a + kModulus - n) % kModulus;
  return static_cast<std::uint32_t>(b << 16 | a);
}

}  // namespace loopcheck
