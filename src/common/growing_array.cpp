/*
 * Moves a block between the heap and a mapping of its own as its size crosses kMapped. Which of
 * the two holds it is told by room.bytes alone, so data and bytes must change together. A resize
 * that fails throws before `room` is touched, leaving the old block usable.
 */
#include "common/growing_array.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace loopcheck {
namespace {

// From this size on, a block is mapped from the system rather than taken from the allocator.
constexpr std::size_t kMapped = std::size_t{1} << 20;

std::size_t page_rounded(std::size_t bytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  if (bytes > static_cast<std::size_t>(-1) - page) throw std::bad_alloc();
  return (bytes + page - 1) / page * page;
}

}  // namespace

void resize_room(ArrayRoom& room, std::size_t bytes) {
  if (bytes == room.bytes) return;
  const bool mapped = room.bytes >= kMapped;
  if (bytes >= kMapped) {
    const std::size_t rounded = page_rounded(bytes);
    void* data;
    if (mapped) {
      // The mapping spans whole pages, so its old length is rounded again here. The block may
      // move, which leaves pointers into it stale.
      data = ::mremap(room.data, page_rounded(room.bytes), rounded, MREMAP_MAYMOVE);
      if (data == MAP_FAILED) throw std::bad_alloc();
    } else {
      data = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (data == MAP_FAILED) throw std::bad_alloc();
      if (room.bytes > 0) std::memcpy(data, room.data, room.bytes);
      std::free(room.data);
    }
    room = {data, bytes};
    return;
  }
  void* data = bytes == 0 ? nullptr : std::malloc(bytes);
  if (bytes > 0 && data == nullptr) throw std::bad_alloc();
  const std::size_t kept = bytes < room.bytes ? bytes : room.bytes;
  if (kept > 0) std::memcpy(data, room.data, kept);
  // Has to come before `room` is overwritten: the old byte count picks munmap or free.
  free_room(room);
  room = {data, bytes};
}

void free_room(ArrayRoom& room) {
  if (room.bytes >= kMapped) {
    ::munmap(room.data, page_rounded(room.bytes));
  } else {
    std::free(room.data);
  }
  room = {};
}

}  // namespace loopcheck
