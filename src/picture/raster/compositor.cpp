#include "picture/raster/compositor.hpp"

#include <algorithm>

namespace loopcheck {

Compositor::Compositor(int width, int rows)
    : width_(width),
      rows_(rows),
      tiles_across_((width + kTile - 1) / kTile),
      cells_(new Cell[static_cast<std::size_t>(width) * static_cast<std::size_t>(rows)]),
      touched_(static_cast<std::size_t>(tiles_across_) *
               static_cast<std::size_t>((rows + kTile - 1) / kTile)),
      open_cells_(static_cast<std::size_t>(tiles_across_) *
                  static_cast<std::size_t>((rows + kTile - 1) / kTile)),
      open_tiles_(static_cast<std::size_t>((rows + kTile - 1) / kTile) *
                  ((static_cast<std::size_t>(tiles_across_) + 63) / 64)),
      tile_words_((static_cast<std::size_t>(tiles_across_) + 63) / 64),
      open_pixels_(static_cast<std::size_t>(rows) * ((static_cast<std::size_t>(width) + 63) / 64)),
      row_words_((static_cast<std::size_t>(width) + 63) / 64) {}

void Compositor::start(int top, int height) {
  top_ = top;
  height_ = std::min(height, rows_);
  std::fill(touched_.begin(), touched_.end(), 0);
  for (int row = 0; row < height_; ++row) {
    std::uint64_t* words = &open_pixels_[static_cast<std::size_t>(row) * row_words_];
    for (std::size_t word = 0; word < row_words_; ++word) {
      const std::size_t left = static_cast<std::size_t>(width_) - word * 64;
      words[word] = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
    }
  }
  const int tile_rows = (height_ + kTile - 1) / kTile;
  std::fill(open_tiles_.begin(), open_tiles_.end(), 0);
  for (int ty = 0; ty < tile_rows; ++ty) {
    const int rows = std::min(kTile, height_ - ty * kTile);
    for (int tx = 0; tx < tiles_across_; ++tx) {
      const int columns = std::min(kTile, width_ - tx * kTile);
      open_cells_[static_cast<std::size_t>(ty * tiles_across_ + tx)] =
          static_cast<std::uint16_t>(rows * columns);
      open_tiles_[static_cast<std::size_t>(ty) * tile_words_ + static_cast<std::size_t>(tx) / 64] |=
          std::uint64_t{1} << (tx % 64);
    }
  }
}

void Compositor::touch(std::size_t tile) {
  touched_[tile] = 1;
  const int ty = static_cast<int>(tile) / tiles_across_;
  const int tx = static_cast<int>(tile) % tiles_across_;
  const int column = tx * kTile;
  const auto columns = static_cast<std::size_t>(std::min(kTile, width_ - column));
  for (int row = ty * kTile; row < std::min(height_, (ty + 1) * kTile); ++row) {
    std::fill_n(&cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
                        static_cast<std::size_t>(column)],
                columns, Cell{kUncovered, 0, 0, 0});
  }
}

bool Compositor::open(int first_row, int end_row, int first_column, int end_column) const {
  return for_each_open_tile(first_row, end_row, first_column, end_column,
                            [](std::size_t) { return false; });
}

bool Compositor::reach(int first_row, int end_row, int first_column, int end_column) {
  return for_each_open_tile(first_row, end_row, first_column, end_column, [&](std::size_t tile) {
    if (!touched_[tile]) touch(tile);
    return true;
  });
}

void Compositor::finish(Canvas& canvas, Rgb background) const {
  for (int row = 0; row < height_; ++row) {
    std::uint8_t* out = canvas.row_pixels(top_ + row);
    const Cell* cells = &cells_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_)];
    const std::uint8_t* touched = &touched_[static_cast<std::size_t>(row / kTile * tiles_across_)];
    for (int column = 0; column < width_; column += kTile) {
      const int end = std::min(width_, column + kTile);
      if (!touched[column / kTile]) continue;
      for (int x = column; x < end; ++x) {
        const Cell& cell = cells[x];
        const std::uint32_t t = cell.uncovered;
        // A pixel no shape covered keeps what lies under it.
        if (t == kUncovered) continue;
        std::uint8_t* pixel = out + x * 3;
        // What lies under shows through an open pixel; a closed one ends on the background.
        const Rgb under = t < kClosed ? background : Rgb{pixel[0], pixel[1], pixel[2]};
        pixel[0] = static_cast<std::uint8_t>((cell.r + t * under.r + kUncovered / 2) >> 16);
        pixel[1] = static_cast<std::uint8_t>((cell.g + t * under.g + kUncovered / 2) >> 16);
        pixel[2] = static_cast<std::uint8_t>((cell.b + t * under.b + kUncovered / 2) >> 16);
      }
    }
  }
}

}  // namespace loopcheck
