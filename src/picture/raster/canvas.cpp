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
  const std::uint64_t bytes = static_cast<std::uint64_t>(std::max(width, 0)) *
                              static_cast<std::uint64_t>(std::max(height, 0)) * 3;
  if (bytes > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
  return static_cast<std::size_t>(bytes);
}

}  // namespace

Canvas::Canvas(int width, int top, int height, Rgb fill)
    : width_(std::max(width, 0)),
      top_(top),
      height_(std::max(height, 0)),
      data_(allocate_big(buffer_size(width, height))) {
  assert(width >= 0 && height >= 0);
  this->fill(fill);
}

void Canvas::fill(Rgb colour) {
  for (int row = 0; row < height_; ++row) fill_span(top_ + row, 0, width_, colour);
}

void Canvas::fill_span(int row, int begin, int end, Rgb colour) {
  if (row < top_ || static_cast<long long>(row) - top_ >= height_) return;
  begin = std::max(begin, 0);
  end = std::min(end, width_);
  if (begin >= end) return;
  // Runs are copied from a row painted once per colour.
  if (span_pattern_.empty() || !(span_colour_ == colour)) {
    span_pattern_.clear();
    for (int i = 0; i < width_; ++i)
      span_pattern_.insert(span_pattern_.end(), {colour.r, colour.g, colour.b});
    span_colour_ = colour;
  }
  std::memcpy(row_pixels(row) + static_cast<std::size_t>(begin) * 3, span_pattern_.data(),
              static_cast<std::size_t>(end - begin) * 3);
}

}  // namespace loopcheck
