#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace loopcheck {

// Which pixels of a band of rows still take shapes (are open), a bit each, and which of its tiles
// of kTile x kTile pixels shapes have reached and set up; pixels close only in tiles set up.
class OpenPixels {
 public:
  static constexpr int kTile = 16;

  // Room for bands of up to `rows` rows of `width` pixels.
  OpenPixels(int width, int rows)
      : width_(width),
        rows_(rows),
        row_words_((static_cast<std::size_t>(width) + 63) / 64),
        tiles_across_((width + kTile - 1) / kTile),
        words_(static_cast<std::size_t>(rows) * row_words_),
        set_up_(static_cast<std::size_t>(tiles_across_) *
                static_cast<std::size_t>((rows + kTile - 1) / kTile)) {}

  // Starts the band of picture rows [top, top + height), no tile set up, its pixels open where
  // `like`, of the same rows and width, has them open, or else all.
  void start(int top, int height, const OpenPixels* like = nullptr) {
    top_ = top;
    height_ = std::clamp(height, 0, rows_);
    assert(like == nullptr ||
           (like->top_ == top && like->height_ == height_ && like->width_ == width_));
    std::fill(set_up_.begin(), set_up_.end(), 0);
    const std::size_t size = static_cast<std::size_t>(height_) * row_words_;
    if (like != nullptr) {
      std::copy_n(like->words_.begin(), size, words_.begin());
    } else if (size != 0) {
      for_each_word(0, width_,
                    [&](std::size_t word, int from, int to) { words_[word] = columns(from, to); });
      for (std::size_t at = row_words_; at < size; at += row_words_) {
        std::copy_n(words_.begin(), row_words_, words_.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
  }
  int width() const { return width_; }
  int top() const { return top_; }
  int height() const { return height_; }
  // Entries per row of the data kept per pixel, padded to whole tiles so that a tile's row is set
  // up in one store of fixed size.
  std::size_t stride() const { return static_cast<std::size_t>(tiles_across_) * kTile; }

  // The open pixels of `row`, inside the band, a bit each from column 0.
  std::uint64_t* words(int row) {
    return &words_[static_cast<std::size_t>(row - top_) * row_words_];
  }
  const std::uint64_t* words(int row) const {
    return &words_[static_cast<std::size_t>(row - top_) * row_words_];
  }
  bool is_open(int column, int row) const {
    return (words(row)[column / 64] >> (column % 64) & 1) != 0;
  }
  void close(int column, int row) {
    words(row)[column / 64] &= ~(std::uint64_t{1} << (column % 64));
  }
  // The open pixels of `row`, inside the band, among columns [column, column + 64): bit i for
  // column + i, those outside the band closed.
  std::uint64_t bits(int row, long long column) const {
    if (column <= -64 || column >= width_) return 0;
    const std::uint64_t* row_words = words(row);
    if (column < 0) return row_words[0] << -column;
    const auto word = static_cast<std::size_t>(column) / 64;
    const auto shift = static_cast<unsigned>(column % 64);
    // Past the band's last column every bit is clear.
    std::uint64_t open = row_words[word] >> shift;
    if (shift != 0 && word + 1 < row_words_) open |= row_words[word + 1] << (64 - shift);
    return open;
  }

  // Calls visit(word, from, to) for each word of a row holding columns [from, to) of [begin, end).
  template <class Visit>
  static void for_each_word(int begin, int end, Visit&& visit) {
    for (int from = begin; from < end;) {
      const auto word = static_cast<std::size_t>(from) / 64;
      const int to = std::min(end, static_cast<int>(word * 64 + 64));
      visit(word, from, to);
      from = to;
    }
  }
  // The bits of columns [from, to) in the word that holds them all.
  static std::uint64_t columns(int from, int to) {
    return (~std::uint64_t{0} << (static_cast<unsigned>(from) % 64)) &
           (~std::uint64_t{0} >> (63 - static_cast<unsigned>(to - 1) % 64));
  }

  // Whether any pixel of rows [first_row, end_row) and columns [begin, end) is open.
  bool any_open(int first_row, int end_row, int begin, int end) const {
    std::uint64_t open = 0;
    for_each_word(begin, end, [&](std::size_t word, int from, int to) {
      const std::uint64_t mask = columns(from, to);
      for (int row = first_row; row < end_row; ++row) open |= words(row)[word] & mask;
    });
    return open != 0;
  }

  // Sets up the tiles of rows [first_row, end_row) and columns [first_column, end_column), clamped
  // to the band, not set up yet, by set_up(band_row, column) for columns [column, column + kTile)
  // of each of a tile's rows; then whether any pixel of the range is open.
  template <class SetUp>
  bool reach(int first_row, int end_row, int first_column, int end_column, SetUp&& set_up) {
    first_row = std::max(first_row, top_);
    end_row = std::min(end_row, top_ + height_);
    first_column = std::max(first_column, 0);
    end_column = std::min(end_column, width_);
    if (first_row >= end_row || first_column >= end_column) return false;
    for (int ty = (first_row - top_) / kTile; ty <= (end_row - 1 - top_) / kTile; ++ty) {
      for (int tx = first_column / kTile; tx <= (end_column - 1) / kTile; ++tx) {
        std::uint8_t& done = set_up_[static_cast<std::size_t>(ty * tiles_across_ + tx)];
        if (done != 0) continue;
        done = 1;
        for (int y = ty * kTile; y < std::min(height_, (ty + 1) * kTile); ++y) {
          set_up(y, tx * kTile);
        }
      }
    }
    return any_open(first_row, end_row, first_column, end_column);
  }
  // Calls visit(y, begin, end) for the columns [begin, end) of band row y of each tile set up.
  template <class Visit>
  void for_each_set_up(Visit&& visit) const {
    const auto width = static_cast<std::size_t>(width_);
    for (int y = 0; y < height_; ++y) {
      const std::uint8_t* set_up = &set_up_[static_cast<std::size_t>(y / kTile * tiles_across_)];
      for (std::size_t column = 0; column < width; column += kTile) {
        if (set_up[column / kTile] != 0) visit(y, column, std::min(width, column + kTile));
      }
    }
  }
  bool is_set_up(int column, int row) const {
    return set_up_[static_cast<std::size_t>((row - top_) / kTile * tiles_across_ + column / kTile)];
  }

 private:
  int width_;
  int rows_;
  int top_ = 0;
  int height_ = 0;
  std::size_t row_words_;
  int tiles_across_;
  std::vector<std::uint64_t> words_;  // per row, a bit per open pixel
  std::vector<std::uint8_t> set_up_;  // per tile
};

}  // namespace loopcheck
