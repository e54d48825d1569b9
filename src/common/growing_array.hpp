#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

namespace loopcheck {

// Room for an array, in bytes: small blocks from the allocator, large ones mapped from the
// system, which grows and shrinks them by remapping their pages. Growing thus never holds two
// copies of a large array, and the pages past its end cost nothing until they are written.
struct ArrayRoom {
  void* data = nullptr;
  std::size_t bytes = 0;
};
// Makes `room` `bytes` large, keeping what it holds up to the smaller size; throws
// std::bad_alloc when it cannot.
void resize_room(ArrayRoom& room, std::size_t bytes);
void free_room(ArrayRoom& room);

// An array of plain values that grows geometrically and gives back, by `shrink`, the room it did
// not use.
template <class T>
class GrowingArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  GrowingArray() = default;
  GrowingArray(const GrowingArray&) = delete;
  GrowingArray& operator=(const GrowingArray&) = delete;
  GrowingArray(GrowingArray&& other) noexcept { swap(other); }
  GrowingArray& operator=(GrowingArray&& other) noexcept {
    GrowingArray(std::move(other)).swap(*this);
    return *this;
  }
  ~GrowingArray() { free_room(room_); }

  void push_back(T value) {
    if (size_ == capacity()) grow();
    data()[size_++] = value;
  }
  // Keeps the first `size` values, at most as many as it holds.
  void truncate(std::size_t size) { size_ = std::min(size, size_); }
  // Gives back the room past the last value.
  void shrink() { resize_room(room_, size_ * sizeof(T)); }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T& back() { return data()[size_ - 1]; }
  T* data() { return static_cast<T*>(room_.data); }
  const T* data() const { return static_cast<const T*>(room_.data); }
  T* begin() { return data(); }
  T* end() { return data() + size_; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size_; }

  void swap(GrowingArray& other) noexcept {
    std::swap(room_, other.room_);
    std::swap(size_, other.size_);
  }

 private:
  std::size_t capacity() const { return room_.bytes / sizeof(T); }
  void grow() {
    const std::size_t old = capacity();
    const std::size_t wanted = old < 16 ? 16 : old + old / 2;
    if (wanted < old || wanted > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    resize_room(room_, wanted * sizeof(T));
  }

  ArrayRoom room_;
  std::size_t size_ = 0;
};

}  // namespace loopcheck
