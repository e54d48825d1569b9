#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "picture/png/row_matcher.hpp"

namespace loopcheck {

// Bytes of code, as a coder writes them: room is made ahead of them, by doubling, and never
// cleared, so that a coder's stores may run a few bytes past what it writes.
class CodeBuffer {
 public:
  const std::uint8_t* data() const { return bytes_.get(); }
  std::uint8_t* data() { return bytes_.get(); }
  std::size_t size() const { return size_; }
  void clear() { size_ = 0; }
  // Sets the size, at most what room was made for.
  void resize(std::size_t size) { size_ = size; }
  // Makes room for `room` bytes past the first `used`, which it keeps, with the byte after them;
  // where the bytes now are.
  std::uint8_t* make_room(std::size_t used, std::size_t room);
  void append(const std::uint8_t* data, std::size_t size);

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Codes rows of bytes, all of one size, such as a picture's filtered rows, as a run of deflate
// blocks: a whole stream, or one part of it that other coders, on other threads, code the rest
// of. Rows are gathered into blocks, each with a Huffman code fitted to the rows it holds. A
// row's LZ77 matches copy from itself and from a few rows before it, never from further back, so
// within its block its code gives the row back after any rows that hold what those rows held: a
// row said to repeat the row a period above, after rows that do the same, takes that row's code
// again at no cost of coding, and adds its checksum without being read.
//
// The zlib stream around the blocks (its two-byte header and its checksum) is the caller's, so
// that parts coded apart can be joined: each part but the last ends with a sync flush, an empty
// stored block that brings it to a whole byte, and the parts' checksums join by combine_adler32.
class RowDeflater {
 public:
  // Rows of `row_size` bytes, 1 to 2^31, which may be said to repeat the row `period` above (none
  // may where it is 0); `most_rows` is the matcher's, which a test makes small.
  explicit RowDeflater(std::size_t row_size, std::size_t period = 0,
                       std::uint32_t most_rows = 0xFFFFFFFF);
  ~RowDeflater();
  RowDeflater(const RowDeflater&) = delete;
  RowDeflater& operator=(const RowDeflater&) = delete;

  // How many rows before a row its matches can reach into.
  std::size_t history_rows() const;
  // The same for rows of `row_size` bytes, without a coder; never more than kMostHistoryRows.
  static std::size_t history_rows(std::size_t row_size);
  static constexpr std::size_t kMostHistoryRows = RowMatcher::kMostHistoryRows;

  // Starts a part: rows are added from now on as to a new coder, and their code goes at the end
  // of `code` until finish(). The part's code depends on its rows alone, not on the parts this
  // coder coded before, so parts may go to any coder.
  void start_part(CodeBuffer& code);
  // Adds `row` as the next row. `history` holds the `count` rows before it, nearest first, `count`
  // being the smaller of history_rows() and the number of rows before it in the stream. `repeats`
  // says that the row holds the bytes of the row a period above it; it may then not be read.
  void add(const std::uint8_t* row, const std::uint8_t* const* history, std::size_t count,
           bool repeats = false);
  // Ends the part: its last block, marked as the stream's last when `last`, and the bits
  // padded to a whole byte.
  void finish(bool last);
  // The Adler-32 checksum of the rows of the part.
  std::uint32_t checksum() const;

 private:
  class Coder;
  std::unique_ptr<Coder> coder_;
};

// The zlib stream (RFC 1950) around the deflate blocks: its two-byte header, for a 32K window
// and the fastest compression, appended to `code`; and its end, the Adler-32 checksum of all the
// data.
void start_zlib_stream(CodeBuffer& code);
void end_zlib_stream(CodeBuffer& code, std::uint32_t checksum);

// The Adler-32 checksum of two pieces of data one after the other, from the checksum of each and
// the second's size.
std::uint32_t combine_adler32(std::uint32_t first, std::uint32_t second, std::uint64_t second_size);

}  // namespace loopcheck
