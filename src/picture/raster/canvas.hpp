#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/big_buffer.hpp"

namespace loopcheck {

// An 8-bit sRGB colour.
struct Rgb {
  std::uint8_t r, g, b;  // red, green, blue
  // Equal when all three channels are.
  friend bool operator==(Rgb, Rgb) = default;
};

// A pixel position in picture coordinates: (0,0) is the top-left and rows grow downward.
struct Pixel {
  int column;  // grows rightward from 0 at the left edge
  int row;     // grows downward from 0 at the top edge
};

// A pixel's coverage by a shape in 4096ths of its area, from the shape to the pixel: kWholeCover
// is the pixel covered whole.
inline constexpr std::uint32_t kWholeCover = 4096;

// An area in [0, 1] in 4096ths, rounded.
inline std::uint16_t cover_of_area(double area) {
  if (!(area > 0)) return 0;
  if (area >= 1) return kWholeCover;
  return static_cast<std::uint16_t>(area * kWholeCover + 0.5);
}

// A glyph's coverage of 0 to 255 in 4096ths, rounded.
inline std::uint16_t cover_of_glyph(std::uint8_t value) {
  return static_cast<std::uint16_t>((value * kWholeCover + 127) / 255);
}

// The pixels [left, right) x [top, bottom) in picture coordinates, wide enough for shapes that
// reach past the canvas.
struct PixelBox {
  long long left;
  long long top;
  long long right;
  long long bottom;
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// The smallest box holding both.
inline PixelBox unite(const PixelBox& a, const PixelBox& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// A horizontal band of a picture `width` pixels wide covering picture rows [top, top + height).
// Drawing uses picture coordinates throughout and silently drops pixels outside the band, so a
// tall picture can be drawn band by band with the same calls, and a band of height 0 can be used
// to lay things out without drawing anything.
class Canvas {
 public:
  // An RGB8 buffer (3 bytes per pixel, rows top-down) filled with `fill`; width, height >= 0.
  Canvas(int width, int top, int height, Rgb fill);

  // Pixels per row.
  int width() const { return width_; }
  // The picture row held in the first buffer row.
  int top() const { return top_; }
  // Rows held.
  int height() const { return height_; }

  // Paints the whole band with `colour`.
  void fill(Rgb colour);
  // Points the band at picture rows [top, top + height), keeping the buffer; its contents are
  // unspecified until the next fill.
  void move_to(int top);

  // The colour at a pixel inside the band.
  Rgb pixel(int column, int row) const;
  // The width * 3 bytes of picture row `row`, which must lie inside the band.
  const std::uint8_t* row_data(int row) const;
  // The same, to draw into.
  std::uint8_t* row_pixels(int row) {
    assert(row >= top_ && static_cast<long long>(row) - top_ < height_);
    return bytes() + offset(0, row);
  }

  // Sets columns [begin, end) of picture row `row` to `colour`; what lies outside the band is
  // ignored.
  void fill_span(int row, int begin, int end, Rgb colour);

  // old + (target - old) * coverage, rounded half up; coverage lies in (0, 1); shared by every
  // way of blending so that all of them agree to the bit.
  static std::uint8_t mix(std::uint8_t old, std::uint8_t target, float coverage) {
    const float value = static_cast<float>(old) +
                        (static_cast<float>(target) - static_cast<float>(old)) * coverage + 0.5f;
    return static_cast<std::uint8_t>(static_cast<int>(value));
  }

  // The three bytes at `p` moved toward `colour` by `coverage` in (0, 1), each as mix() moves it.
  static void blend_bytes(std::uint8_t* p, Rgb colour, float coverage) {
#if defined(__SSE2__)
    // The three channels at once, in the same single-precision steps as mix().
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(p[0] | p[1] << 8 | p[2] << 16);
    const __m128 old = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
    const __m128 target = _mm_setr_ps(colour.r, colour.g, colour.b, 0.0f);
    const __m128 value =
        _mm_add_ps(_mm_add_ps(old, _mm_mul_ps(_mm_sub_ps(target, old), _mm_set1_ps(coverage))),
                   _mm_set1_ps(0.5f));
    const __m128i ints = _mm_cvttps_epi32(value);
    const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(ints, zero), zero));
    p[0] = static_cast<std::uint8_t>(packed);
    p[1] = static_cast<std::uint8_t>(packed >> 8);
    p[2] = static_cast<std::uint8_t>(packed >> 16);
#else
    p[0] = mix(p[0], colour.r, coverage);
    p[1] = mix(p[1], colour.g, coverage);
    p[2] = mix(p[2], colour.b, coverage);
#endif
  }

 private:
  std::uint8_t* bytes() const { return reinterpret_cast<std::uint8_t*>(data_.get()); }
  // Byte offset of a pixel inside the band.
  std::size_t offset(int column, int row) const {
    return (static_cast<std::size_t>(row - top_) * static_cast<std::size_t>(width_) +
            static_cast<std::size_t>(column)) *
           3;
  }

  int width_;
  int top_;
  int height_;
  std::size_t size_;
  // height_ rows of width_ RGB triples, left uninitialised until the constructor's fill so that
  // every byte is touched once.
  BigBuffer data_;
  // One row in the colour of the last run filled.
  std::vector<std::uint8_t> span_pattern_;
  Rgb span_colour_{0, 0, 0};
};

}  // namespace loopcheck
