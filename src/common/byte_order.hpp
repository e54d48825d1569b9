#pragma once
// Multi-byte loads and stores in a fixed byte order, whatever the machine's, so that the same code
// writes the same file on every machine. Little-endian: deflate's bit stream and the matcher's
// byte comparisons are defined on bytes in that order. Big-endian: PNG's sizes and CRCs and
// zlib's checksum.

#include <bit>
#include <cstdint>
#include <cstring>

namespace loopcheck {

inline std::uint32_t load_le32(const void* bytes) {
  std::uint32_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
  return value;
}

inline std::uint64_t load_le64(const void* bytes) {
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

inline void store_le64(void* bytes, std::uint64_t value) {
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  std::memcpy(bytes, &value, sizeof value);
}

inline void store_be32(void* bytes, std::uint32_t value) {
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap32(value);
  std::memcpy(bytes, &value, sizeof value);
}

}  // namespace loopcheck
