#pragma once

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "picture/raster/canvas.hpp"

namespace loopcheck {

// A band of rows drawn front to back: shapes come last first, and each pixel keeps how much of it
// those given so far leave uncovered (its transmittance) and the colour they gave it. A shape adds
// its colour by its coverage of what is still uncovered, so the band comes out as drawing the same
// shapes back to front, one over the other, would make it. A pixel left with less than 1/256
// uncovered is closed and takes nothing more, and tiles of 16 x 16 pixels whose pixels are all
// closed let shapes pass over them at the cost of a test.
class Compositor {
 public:
  static constexpr int kTile = 16;
  // A pixel no shape covered, in the 65536ths that pixels keep uncovered.
  static constexpr std::uint32_t kUncovered = 65536;

  // Room for bands of up to `rows` rows of `width` pixels.
  Compositor(int width, int rows);

  // Starts the band of picture rows [top, top + height), every pixel uncovered.
  void start(int top, int height);
  int width() const { return width_; }
  int top() const { return top_; }
  int height() const { return height_; }

  // Adds `colour` by `cover` (in 4096ths) to the pixel, which must lie in the band; whether the
  // pixel changed, as it does wherever it is open and the cover is 1/512 or more. Less counts as
  // none, as it could not move an 8-bit channel by half a step.
  bool add(int column, int row, std::uint32_t cover, Rgb colour) {
    return add_span(row, column, column + 1, colour, [cover](int) { return cover; });
  }

  // Adds `colour` to the open pixels of columns [begin, end) of `row`, inside the band, column c
  // by cover_at(c), in 4096ths, as add() adds to each one; whether any pixel changed.
  template <class CoverAt>
  bool add_span(int row, int begin, int end, Rgb colour, CoverAt&& cover_at) {
    bool changed = false;
    const int band_row = row - top_;
    Cell* cells = &cells_[static_cast<std::size_t>(band_row) * static_cast<std::size_t>(width_)];
    for_each_open_word(row, begin, end, [&](std::size_t word, std::uint64_t bits) {
      for (; bits != 0; bits &= bits - 1) {
        const auto column =
            static_cast<int>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        const std::uint32_t cover = cover_at(column);
        if (cover < kWholeCover / 512) continue;
        assert(
            touched_[static_cast<std::size_t>(band_row / kTile * tiles_across_ + column / kTile)]);
        Cell& cell = cells[column];
        // At least 1 is taken, as the pixel holds at least 1/256 and the cover is 1/512 or more.
        const auto taken = static_cast<std::uint32_t>(
            (static_cast<std::uint64_t>(cell.uncovered) * cover + kWholeCover / 2) >> 12);
        cell.uncovered -= taken;
        cell.r += taken * colour.r;
        cell.g += taken * colour.g;
        cell.b += taken * colour.b;
        if (cell.uncovered < kClosed) close(column, row);
        changed = true;
      }
      return true;
    });
    return changed;
  }

  // Whether the pixel, inside the band, is open.
  bool is_open(int column, int row) const {
    const auto y = static_cast<std::size_t>(row - top_);
    const auto x = static_cast<std::size_t>(column);
    return (open_pixels_[y * row_words_ + x / 64] >> (x % 64) & 1) != 0;
  }

  // The open pixels of `row`, inside the band, a bit each from column 0.
  const std::uint64_t* open_words(int row) const {
    return &open_pixels_[static_cast<std::size_t>(row - top_) * row_words_];
  }

  // The open pixels of `row`, inside the band, among columns [column, column + 64): bit i for
  // column + i. Columns outside the band count as closed.
  std::uint64_t open_bits(int row, long long column) const {
    if (column <= -64 || column >= width_) return 0;
    const std::uint64_t* words = open_words(row);
    if (column < 0) return words[0] << -column;
    const auto word = static_cast<std::size_t>(column) / 64;
    const auto shift = static_cast<unsigned>(column % 64);
    // Past the band's last column every bit is clear.
    std::uint64_t open = words[word] >> shift;
    if (shift != 0 && word + 1 < row_words_) open |= words[word + 1] << (64 - shift);
    return open;
  }

  // Whether any pixel of `row`, inside the band, is open among the columns `column` + i for the
  // bits i of `mask`.
  bool open_under(int row, long long column, std::uint64_t mask) const {
    return (open_bits(row, column) & mask) != 0;
  }

  // Whether any pixel of columns [begin, end) of `row`, inside the band, is open.
  bool open_span(int row, int begin, int end) const {
    return !for_each_open_word(row, begin, end, [](std::size_t, std::uint64_t bits) {
      return bits == 0;  // on to the next word while none is open
    });
  }

  // Whether any pixel of the tiles holding rows [first_row, end_row) and columns
  // [first_column, end_column), clamped to the band, is still open; those tiles are then ready to
  // take shapes. A shape adds only to pixels of tiles made ready so.
  bool reach(int first_row, int end_row, int first_column, int end_column);

  // The same without making tiles ready.
  bool open(int first_row, int end_row, int first_column, int end_column) const;

  // The band's pixels over what the same rows of `canvas` hold, into them: a closed pixel shows
  // over `background` instead, and pixels of tiles no shape reached are left as they are.
  void finish(Canvas& canvas, Rgb background) const;

 private:
  // Below this a pixel is closed: the coverage it could still take would not move an 8-bit
  // channel by a step, and above it any coverage of 1/512 or more still changes it, so a shape
  // changes a pixel exactly where the pixel is open.
  static constexpr std::uint32_t kClosed = kUncovered / 256;
  struct Cell {
    std::uint32_t uncovered;  // in 65536ths
    std::uint32_t r, g, b;    // colour given so far, times 65536
  };
  void close(int column, int row) {
    const auto y = static_cast<std::size_t>(row - top_);
    const auto x = static_cast<std::size_t>(column);
    open_pixels_[y * row_words_ + x / 64] &= ~(std::uint64_t{1} << (x % 64));
    const std::size_t ty = y / kTile;
    const std::size_t tx = x / kTile;
    if (--open_cells_[ty * static_cast<std::size_t>(tiles_across_) + tx] == 0) {
      open_tiles_[ty * tile_words_ + tx / 64] &= ~(std::uint64_t{1} << (tx % 64));
    }
  }
  // Sets a tile's cells uncovered: only tiles shapes reach are ever set up.
  void touch(std::size_t tile);
  // Calls visit(word, bits) for each word of `row`'s open pixels that holds columns of
  // [begin, end), with the bits of those columns alone, while visit returns true; whether it
  // always did.
  template <class Visit>
  bool for_each_open_word(int row, int begin, int end, Visit&& visit) const {
    if (begin >= end) return true;
    const std::uint64_t* words = &open_pixels_[static_cast<std::size_t>(row - top_) * row_words_];
    const auto first = static_cast<std::size_t>(begin);
    const auto last = static_cast<std::size_t>(end);
    for (std::size_t word = first / 64; word * 64 < last; ++word) {
      std::uint64_t bits = words[word];
      if (word == first / 64) bits &= ~std::uint64_t{0} << (first % 64);
      if ((word + 1) * 64 > last) bits &= ~std::uint64_t{0} >> (64 - last % 64);
      if (!visit(word, bits)) return false;
    }
    return true;
  }
  // Calls visit(tile) for each tile holding an open pixel among rows [first_row, end_row) and
  // columns [first_column, end_column), clamped to the band, while visit returns true; whether
  // there was any.
  template <class Visit>
  bool for_each_open_tile(int first_row, int end_row, int first_column, int end_column,
                          Visit&& visit) const {
    first_row = std::max(first_row, top_) - top_;
    end_row = std::min(end_row, top_ + height_) - top_;
    first_column = std::max(first_column, 0);
    end_column = std::min(end_column, width_);
    bool any = false;
    if (first_row >= end_row || first_column >= end_column) return any;
    for (int ty = first_row / kTile; ty <= (end_row - 1) / kTile; ++ty) {
      const std::uint64_t* words = &open_tiles_[static_cast<std::size_t>(ty) * tile_words_];
      for (int tx = first_column / kTile; tx <= (end_column - 1) / kTile; ++tx) {
        if ((words[tx / 64] >> (tx % 64) & 1) == 0) continue;
        any = true;
        if (!visit(static_cast<std::size_t>(ty * tiles_across_ + tx))) return any;
      }
    }
    return any;
  }

  int width_;
  int rows_;
  int top_ = 0;
  int height_ = 0;
  int tiles_across_;
  std::unique_ptr<Cell[]> cells_;          // a tile's cells hold nothing until it is touched
  std::vector<std::uint8_t> touched_;      // per tile
  std::vector<std::uint16_t> open_cells_;  // per tile
  // Per row of tiles, a bit per tile that holds an open pixel.
  std::vector<std::uint64_t> open_tiles_;
  std::size_t tile_words_;
  // Per row, a bit per open pixel.
  std::vector<std::uint64_t> open_pixels_;
  std::size_t row_words_;
};

}  // namespace loopcheck
