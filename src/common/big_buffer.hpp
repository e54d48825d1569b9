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

}  // namespace loopcheck
