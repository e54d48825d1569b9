#pragma once

#include <bit>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "picture/raster/canvas.hpp"
#include "picture/raster/open_pixels.hpp"

namespace loopcheck {

// A band of rows drawn front to back, last shape first: each pixel keeps how much of it is still
// uncovered (its transmittance) and the colour given so far, and a shape adds its colour by its
// coverage of what is uncovered, so the band ends as drawing back to front would make it. A pixel
// under 1/256 uncovered is closed and takes nothing more, costing later shapes a test of a word.
class Compositor : public OpenPixels {
 public:
  // Room for bands of up to `rows` rows of `width` pixels.
  Compositor(int width, int rows)
      : OpenPixels(width, rows), cells_(new Cell[stride() * static_cast<std::size_t>(rows)]) {}

  // Adds `colour` by `cover` (in 4096ths) to the pixel, inside the band; whether it changed, as an
  // open pixel does by a cover of 1/512 or more: less could not move a channel by half a step.
  bool add(int column, int row, std::uint32_t cover, Rgb colour) {
    return add_span(row, column, column + 1, colour, [cover](int) { return cover; });
  }

  // add() for columns [begin, end) of `row`, column c by cover_at(c); whether any pixel changed.
  template <class CoverAt>
  bool add_span(int row, int begin, int end, Rgb colour, CoverAt&& cover_at) {
    bool changed = false;
    Cell* cells = &cells_[static_cast<std::size_t>(row - top()) * stride()];
    const std::uint64_t* open = words(row);
    for_each_word(begin, end, [&](std::size_t word, int from, int to) {
      for (std::uint64_t bits = open[word] & columns(from, to); bits != 0; bits &= bits - 1) {
        const auto column =
            static_cast<int>(word * 64 + static_cast<std::size_t>(std::countr_zero(bits)));
        const std::uint32_t cover = cover_at(column);
        if (cover < kWholeCover / 512) continue;
        assert(is_set_up(column, row));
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
    });
    return changed;
  }

  // Whether any pixel of rows [first_row, end_row) and columns [first_column, end_column),
  // clamped to the band, is open; their tiles are then set up, as they must be to take shapes.
  bool reach(int first_row, int end_row, int first_column, int end_column);

  // The band over what the same rows of `canvas` hold, into them; a closed pixel shows over
  // `background` instead.
  void finish(Canvas& canvas, Rgb background) const;

 private:
  // A pixel no shape covered, in the 65536ths that pixels keep uncovered.
  static constexpr std::uint32_t kUncovered = 65536;
  // Below this a pixel is closed: what it could still take would not move a channel by a step,
  // and above it a cover of 1/512 or more changes it, so shapes change exactly the open pixels.
  static constexpr std::uint32_t kClosed = kUncovered / 256;
  struct Cell {
    std::uint32_t uncovered;  // in 65536ths
    std::uint32_t r, g, b;    // colour given so far, times 65536
  };

  std::unique_ptr<Cell[]> cells_;  // a tile's cells hold nothing until it is set up
};

}  // namespace loopcheck
