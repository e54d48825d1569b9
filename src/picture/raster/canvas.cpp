#include "picture/raster/canvas.hpp"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "common/big_buffer.hpp"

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
      size_(buffer_size(width, height)),
      data_(allocate_big(size_)) {
  assert(width >= 0 && height >= 0);
  this->fill(fill);
}

void Canvas::fill(Rgb colour) {
  if (size_ == 0) return;
  // Paint one row, then copy it: bands are refilled for every strip of a tall picture.
  const std::size_t row_bytes = static_cast<std::size_t>(width_) * 3;
  for (std::size_t i = 0; i < row_bytes; i += 3) {
    bytes()[i] = colour.r;
    bytes()[i + 1] = colour.g;
    bytes()[i + 2] = colour.b;
  }
  for (std::size_t start = row_bytes; start < size_; start += row_bytes) {
    std::copy_n(bytes(), row_bytes, bytes() + start);
  }
}

void Canvas::fill_span(int row, int begin, int end, Rgb colour) {
  if (row < top_ || static_cast<long long>(row) - top_ >= height_) return;
  begin = std::max(begin, 0);
  end = std::min(end, width_);
  if (begin >= end) return;
  std::uint8_t* pixels = bytes() + offset(begin, row);
  if (end - begin <= 8) {
    // Short runs, the common case of segments and disc rims, are cheaper set in place.
    for (int column = begin; column < end; ++column, pixels += 3) {
      pixels[0] = colour.r;
      pixels[1] = colour.g;
      pixels[2] = colour.b;
    }
    return;
  }
  // Runs are copied from a row painted once per colour.
  if (span_pattern_.empty() || !(span_colour_ == colour)) {
    span_pattern_.resize(static_cast<std::size_t>(width_) * 3);
    for (std::size_t i = 0; i < span_pattern_.size(); i += 3) {
      span_pattern_[i] = colour.r;
      span_pattern_[i + 1] = colour.g;
      span_pattern_[i + 2] = colour.b;
    }
    span_colour_ = colour;
  }
  std::memcpy(bytes() + offset(begin, row), span_pattern_.data(),
              static_cast<std::size_t>(end - begin) * 3);
}

void Canvas::move_to(int top) { top_ = top; }

Rgb Canvas::pixel(int column, int row) const {
  assert(column >= 0 && column < width_ && row >= top_ &&
         static_cast<long long>(row) - top_ < height_);
  const std::uint8_t* p = bytes() + offset(column, row);
  return Rgb{p[0], p[1], p[2]};
}

const std::uint8_t* Canvas::row_data(int row) const {
  assert(row >= top_ && static_cast<long long>(row) - top_ < height_);
  return bytes() + offset(0, row);
}

}  // namespace loopcheck
