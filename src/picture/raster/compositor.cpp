#include "picture/raster/compositor.hpp"

#include <algorithm>

namespace loopcheck {

bool Compositor::reach(int first_row, int end_row, int first_column, int end_column) {
  return OpenPixels::reach(first_row, end_row, first_column, end_column, [&](int y, int column) {
    std::fill_n(&cells_[static_cast<std::size_t>(y) * stride() + static_cast<std::size_t>(column)],
                kTile, Cell{kUncovered, 0, 0, 0});
  });
}

void Compositor::finish(Canvas& canvas, Rgb background) const {
  for_each_set_up([&](int y, std::size_t begin, std::size_t end) {
    std::uint8_t* out = canvas.row_pixels(top() + y);
    const Cell* cells = &cells_[static_cast<std::size_t>(y) * stride()];
    for (std::size_t x = begin; x < end; ++x) {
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
  });
}

}  // namespace loopcheck
