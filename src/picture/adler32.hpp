#pragma once

#include <cstddef>
#include <cstdint>

namespace loopcheck {

// The Adler-32 checksum of a zlib stream, continued over `size` more bytes; start from 1.
std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* data, std::size_t size);

// The same over `size` zero bytes, without reading any.
std::uint32_t adler32_zeros(std::uint32_t adler, std::size_t size);

}  // namespace loopcheck
