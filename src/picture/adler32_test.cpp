#include "picture/adler32.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <vector>

namespace loopcheck {
namespace {

std::uint32_t reference(std::uint32_t adler, const std::vector<std::uint8_t>& bytes) {
  // zlib answers a null pointer with the initial value.
  static const std::uint8_t kNothing = 0;
  const std::uint8_t* data = bytes.empty() ? &kNothing : bytes.data();
  return static_cast<std::uint32_t>(::adler32(adler, data, static_cast<uInt>(bytes.size())));
}

// Lengths around the lane width and the block size, from the first value and from one deep
// into a stream, over bytes that push every sum to its largest and over noise.
TEST(Adler32Test, AgreesWithZlib) {
  std::uint32_t seed = 99;
  const auto noise = [&] {
    return static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
  };
  for (const std::size_t size : {0u, 1u, 15u, 16u, 17u, 5552u, 16383u, 16384u, 16385u, 40000u}) {
    for (const bool full : {true, false}) {
      std::vector<std::uint8_t> bytes(size);
      for (std::uint8_t& byte : bytes) byte = full ? 255 : noise();
      for (const std::uint32_t start : {1u, 0xFFF0FFF0u, 0x12345678u % 65521u}) {
        EXPECT_EQ(adler32_update(start, bytes.data(), bytes.size()), reference(start, bytes))
            << size << " bytes, " << (full ? "all 255" : "noise") << ", from " << start;
      }
    }
  }
}

TEST(Adler32Test, ZerosNeedNoBytes) {
  for (const std::size_t size : {0u, 1u, 2400u, 65521u, 65522u, 1000000u}) {
    const std::vector<std::uint8_t> zeros(size, 0);
    for (const std::uint32_t start : {1u, 0xFFF0FFF0u, 0x00370011u}) {
      EXPECT_EQ(adler32_zeros(start, size), reference(start, zeros)) << size << " from " << start;
    }
  }
}

}  // namespace
}  // namespace loopcheck
