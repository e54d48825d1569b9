#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "picture/png/deflate_format.hpp"

namespace loopcheck {

// The token of a match of `length` (3 to 258) bytes at `distance` (1 to 32768) bytes back.
Token match_token(std::size_t length, std::size_t distance);

// Turns rows of bytes, all of one size, into tokens. A row's matches copy from the row itself and
// from the few rows before it that deflate's window holds, never from further back. The rows are
// a picture's filtered rows, a filter type byte and then three bytes a pixel, which is what the
// matcher looks for matches by; other bytes are coded as well, only less tightly.
class RowMatcher {
 public:
  // Rows are numbered from 1 up to `most_rows`, or as far as a position's 32 bits hold them; once
  // the numbers run out, the table starts again empty. A small `most_rows` lets a small picture
  // run them out.
  explicit RowMatcher(std::size_t row_size, std::uint32_t most_rows = 0xFFFFFFFF);
  ~RowMatcher();
  RowMatcher(const RowMatcher&) = delete;
  RowMatcher& operator=(const RowMatcher&) = delete;

  // At most this many rows before a row: rows further back seldom hold a match the nearer ones
  // do not. Twelve rows of a picture 800 pixels wide nearly fill deflate's window, and where
  // edges cross every row, the furthest still give matches that the nearer ones lack.
  static constexpr std::size_t kMostHistoryRows = 12;

  // How many rows before a row its matches can reach into.
  std::size_t history_rows() const { return history_rows_; }
  // The same for rows of `row_size` bytes, without a matcher.
  static std::size_t history_rows(std::size_t row_size);

  // Writes the tokens of `row` from `out` on, at most one a byte of the row, and returns the end
  // of them. `history` holds the `count` rows before it in the stream, nearest first, `count`
  // being at most history_rows(). Sets `reach` to how many rows back its matches reach: the
  // tokens give back the row after any rows that hold the same bytes as these.
  Token* add(const std::uint8_t* row, const std::uint8_t* const* history, std::size_t count,
             Token* out, std::size_t& reach);

  // Notes that a row went into the stream without passing through add(): it takes its place
  // among the rows the table holds, with no positions of its own, so that the rows before it
  // need not be entered again.
  void skip() {
    if (serial_ < last_serial_) {
      ++serial_;
      held_ = std::min(held_ + 1, history_rows_);
    } else {
      held_ = 0;
    }
  }
  // Forgets every row before the next one: rows are added from now on as to a new matcher, so
  // that the tokens of what follows depend on it alone, whatever went through here before.
  void forget() {
    held_ = 0;
    serial_ = last_serial_;
  }

 private:
  // Enters the positions of a row where its bytes change: its first byte, and every byte that
  // differs from the one before it.
  void remember(const std::uint8_t* row, std::uint32_t serial);

  std::size_t row_size_;
  std::size_t history_rows_;
  int row_shift_;  // positions are a row's serial number, shifted by this, and an offset
  std::uint32_t last_serial_;  // the largest serial number a position can hold
  std::uint32_t serial_;       // the serial number of the row last added, or last_serial_
  std::size_t held_ = 0;       // how many rows before the next one the table holds
  std::unique_ptr<std::uint32_t[]> table_;
};

}  // namespace loopcheck
