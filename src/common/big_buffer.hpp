#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace loopcheck {

// Frees what allocate_big returned.
struct BigBufferRelease {
  void operator()(void* data) const { std::free(data); }
};

// A buffer of bytes left uninitialised, for data that is about to be written whole.
using BigBuffer = std::unique_ptr<char[], BigBufferRelease>;

// `size` bytes (at least one) that stay uninitialised. Large buffers are backed by huge pages
// where the system allows, so that filling them costs a few page faults instead of thousands.
BigBuffer allocate_big(std::size_t size);

// Throws std::bad_alloc unless `bytes` more of address space can be had now: under a limit on it,
// a step that must not fail halfway asks first.
void make_sure_of_room(std::size_t bytes);

}  // namespace loopcheck
