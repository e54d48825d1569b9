#include "picture/canvas.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <new>

namespace loopcheck {

namespace {

// 3 * width * height cannot overflow std::size_t when it is 64 bits wide and both are ints.
static_assert(sizeof(std::size_t) >= 8, "buffer sizes are computed in 64 bits");

std::size_t buffer_size(int width, int height) {
  return static_cast<std::size_t>(std::max(width, 0)) *
         static_cast<std::size_t>(std::max(height, 0)) * 3;
}

// Buffers of at least this size are backed by huge pages where the system allows: the graph area
// then costs one page fault instead of hundreds, which is a good part of a small run.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::uint8_t* allocate(std::size_t size) {
  void* data = nullptr;
  if (size >= kHugePage / 2) {
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    if (::posix_memalign(&data, kHugePage, rounded) != 0) throw std::bad_alloc();
    ::madvise(data, rounded, MADV_HUGEPAGE);
  } else {
    data = std::malloc(std::max<std::size_t>(size, 1));
    if (data == nullptr) throw std::bad_alloc();
  }
  return static_cast<std::uint8_t*>(data);
}

}  // namespace

void Canvas::Release::operator()(std::uint8_t* data) const { std::free(data); }

Canvas::Canvas(int width, int top, int height, Rgb fill)
    : width_(std::max(width, 0)),
      top_(top),
      height_(std::max(height, 0)),
      size_(buffer_size(width, height)),
      data_(allocate(size_)) {
  assert(width >= 0 && height >= 0);
  this->fill(fill);
}

void Canvas::fill(Rgb colour) {
  if (size_ == 0) return;
  // Paint one row, then copy it: bands are refilled for every strip of a tall picture.
  const std::size_t row_bytes = static_cast<std::size_t>(width_) * 3;
  for (std::size_t i = 0; i < row_bytes; i += 3) {
    data_[i] = colour.r;
    data_[i + 1] = colour.g;
    data_[i + 2] = colour.b;
  }
  for (std::size_t start = row_bytes; start < size_; start += row_bytes) {
    std::copy_n(data_.get(), row_bytes, data_.get() + start);
  }
}

void Canvas::fill_span(int row, int begin, int end, Rgb colour) {
  if (row < top_ || static_cast<long long>(row) - top_ >= height_) return;
  begin = std::max(begin, 0);
  end = std::min(end, width_);
  if (begin >= end) return;
  std::uint8_t* p = data_.get() + offset(begin, row);
  for (int column = begin; column < end; ++column, p += 3) {
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
  }
}

void Canvas::move_to(int top) { top_ = top; }

Rgb Canvas::pixel(int column, int row) const {
  assert(column >= 0 && column < width_ && row >= top_ &&
         static_cast<long long>(row) - top_ < height_);
  const std::uint8_t* p = data_.get() + offset(column, row);
  return Rgb{p[0], p[1], p[2]};
}

const std::uint8_t* Canvas::row_data(int row) const {
  assert(row >= top_ && static_cast<long long>(row) - top_ < height_);
  return data_.get() + offset(0, row);
}

}  // namespace loopcheck
