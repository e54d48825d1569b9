#include "picture/raster/canvas.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace loopcheck {

namespace {

// 3 * width * height fits in 64 bits, as both are ints; a buffer the address space cannot hold
// is a lack of memory, as on a machine where std::size_t is 32 bits wide.
std::size_t buffer_size(int width, int height) {
  const std::uint64_t bytes =
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 3;
  if (bytes > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
  return static_cast<std::size_t>(bytes);
}

// Sets the `count` pixels from `p` on to `colour`, copying those set so far over as many more.
void paint(std::uint8_t* p, std::size_t count, Rgb colour) {
  if (count == 0) return;
  p[0] = colour.r;
  p[1] = colour.g;
  p[2] = colour.b;
  for (std::size_t done = 3; done < count * 3; done *= 2) {
    std::memcpy(p + done, p, std::min(done, count * 3 - done));
  }
}

}  // namespace

Canvas::Canvas(int width, int top, int height, Rgb fill)
    : width_(std::max(width, 0)),
      top_(top),
      height_(std::max(height, 0)),
      data_(allocate_big(buffer_size(width_, height_))) {
  assert(width >= 0 && height >= 0);
  this->fill(fill);
}

void Canvas::fill(Rgb colour) {
  const std::size_t pixels = static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_);
  paint(reinterpret_cast<std::uint8_t*>(data_.get()), pixels, colour);
}

void Canvas::fill_span(int row, int begin, int end, Rgb colour) {
  if (row < top_ || static_cast<long long>(row) - top_ >= height_) return;
  begin = std::max(begin, 0);
  end = std::min(end, width_);
  if (begin >= end) return;
  paint(row_pixels(row) + static_cast<std::size_t>(begin) * 3,
        static_cast<std::size_t>(end - begin), colour);
}

}  // namespace loopcheck
