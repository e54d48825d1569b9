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
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    if (rounded < size || ::posix_memalign(&data, kHugePage, rounded) != 0) {
      throw std::bad_alloc();
    }
    ::madvise(data, rounded, MADV_HUGEPAGE);
  } else {
    data = std::malloc(std::max<std::size_t>(size, 1));
    if (data == nullptr) throw std::bad_alloc();
#if defined(MADV_POPULATE_WRITE)
    // Pages faulted in by one call cost a fraction of faulting them one by one as they are
    // written; where the system cannot, they are faulted as before.
    constexpr std::size_t kPage = 4096;
    constexpr std::size_t kWorthPopulating = 4 * kPage;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kPage - 1) / kPage * kPage;
    const std::uintptr_t end = (start + size) / kPage * kPage;
    if (size >= kWorthPopulating && first < end) {
      ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    }
#endif
  }
  return BigBuffer(static_cast<char*>(data));
}

}  // namespace loopcheck
