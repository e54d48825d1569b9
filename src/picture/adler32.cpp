#include "picture/adler32.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace loopcheck {
namespace {

constexpr std::uint32_t kModulus = 65521;
// Bytes are taken in lanes of this many, a block at a time.
constexpr std::size_t kLanes = 16;
// Blocks are short enough that no 32-bit lane below overflows: over n chunks the sum of the
// sums before each chunk stays under 8 * 255 * n * n / 2 in each half of a chunk.
constexpr std::size_t kChunksPerBlock = 1024;

}  // namespace

std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* data, std::size_t size) {
  std::uint64_t a = adler & 0xFFFF;
  std::uint64_t b = adler >> 16;
  while (size >= kLanes) {
    const std::size_t chunks = std::min(size / kLanes, kChunksPerBlock);
    const std::size_t taken = chunks * kLanes;
    // Byte j of a chunk counts into b once for itself and once for every later byte: 16 - j
    // times within its chunk, and 16 times for every later chunk of the block, which is 16
    // times the sum of the chunks before each chunk.
    std::uint64_t total = 0;     // the block's bytes
    std::uint64_t earlier = 0;   // for every chunk, the bytes of the chunks before it
    std::uint64_t weighted = 0;  // every byte times 16 - j
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i first_weights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i second_weights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    __m128i totals = zero;
    __m128i earliers = zero;
    __m128i weighteds = zero;
    for (std::size_t c = 0; c < chunks; ++c, data += kLanes) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
      earliers = _mm_add_epi32(earliers, totals);
      totals = _mm_add_epi32(totals, _mm_sad_epu8(bytes, zero));
      weighteds =
          _mm_add_epi32(weighteds, _mm_madd_epi16(_mm_unpacklo_epi8(bytes, zero), first_weights));
      weighteds =
          _mm_add_epi32(weighteds, _mm_madd_epi16(_mm_unpackhi_epi8(bytes, zero), second_weights));
    }
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), totals);
    total = std::uint64_t{lanes[0]} + lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), earliers);
    earlier = std::uint64_t{lanes[0]} + lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), weighteds);
    weighted = std::uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
#else
    for (std::size_t c = 0; c < chunks; ++c, data += kLanes) {
      earlier += total;
      for (std::size_t j = 0; j < kLanes; ++j) {
        total += data[j];
        weighted += (kLanes - j) * std::uint64_t{data[j]};
      }
    }
#endif
    b = (b + taken * a + kLanes * earlier + weighted) % kModulus;
    a = (a + total) % kModulus;
    size -= taken;
  }
  for (std::size_t i = 0; i < size; ++i) {
    a += data[i];
    b += a;
  }
  return static_cast<std::uint32_t>((b % kModulus) << 16 | (a % kModulus));
}

std::uint32_t adler32_zeros(std::uint32_t adler, std::size_t size) {
  const std::uint64_t a = adler & 0xFFFF;
  const std::uint64_t b = adler >> 16;
  return static_cast<std::uint32_t>((b + (size % kModulus) * a) % kModulus << 16 | a);
}

}  // namespace loopcheck
