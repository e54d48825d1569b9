/*
 * Hands out uninitialised memory that std::free can release whichever branch made it, and tests
 * for free address space by mapping and unmapping it.
 */
#include "common/big_buffer.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace loopcheck {

BigBuffer allocate_big(std::size_t size) {
  constexpr std::size_t kHugePage = std::size_t{2} << 20;
  void* data = nullptr;
  if (size >= kHugePage / 2) {
    // Rounded up to whole huge pages, so 3 MiB takes 4 MiB; a sum that wraps comes out below
    // `size` and is refused.
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    if (rounded < size || ::posix_memalign(&data, kHugePage, rounded) != 0) {
      throw std::bad_alloc();
    }
    ::madvise(data, rounded, MADV_HUGEPAGE);
  } else {
    data = std::malloc(std::max<std::size_t>(size, 1));
    if (data == nullptr) throw std::bad_alloc();
  }
  return BigBuffer(static_cast<char*>(data));
}

void make_sure_of_room(std::size_t bytes) {
  void* room = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (room == MAP_FAILED) throw std::bad_alloc();
  ::munmap(room, bytes);
}

}  // namespace loopcheck
