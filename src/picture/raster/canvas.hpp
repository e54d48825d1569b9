#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "common/big_buffer.hpp"

namespace loopcheck {

// An 8-bit sRGB colour.
struct Rgb {
  std::uint8_t r, g, b;  // red, green, blue
  friend bool operator==(Rgb, Rgb) = default;
};

// A pixel position in picture coordinates: (0,0) is the top-left and rows grow downward.
struct Pixel {
  int column, row;
};

// A pixel's coverage by a shape, in 4096ths of its area.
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

// The pixels [left, right) x [top, bottom), wide enough for shapes that reach past the canvas.
struct PixelBox {
  long long left, top, right, bottom;
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// Picture rows [top, top + height) of a picture `width` pixels wide. Drawing uses picture
// coordinates and drops pixels outside the band, so a tall picture is drawn band by band with the
// same calls, and a band of height 0 lays things out without drawing.
class Canvas {
 public:
  // An RGB8 buffer (3 bytes per pixel, rows top-down) filled with `fill`; width, height >= 0.
  Canvas(int width, int top, int height, Rgb fill);

  int width() const { return width_; }
  // The picture row held in the first buffer row.
  int top() const { return top_; }
  int height() const { return height_; }

  // Paints the whole band with `colour`.
  void fill(Rgb colour);
  // Points the band at picture rows [top, top + height), its contents unspecified until a fill.
  void move_to(int top) { top_ = top; }

  // The width * 3 bytes of picture row `row`, which must lie inside the band.
  const std::uint8_t* row_data(int row) const {
    assert(row >= top_ && static_cast<long long>(row) - top_ < height_);
    return reinterpret_cast<const std::uint8_t*>(data_.get()) +
           static_cast<std::size_t>(row - top_) * static_cast<std::size_t>(width_) * 3;
  }
  // The same, to draw into.
  std::uint8_t* row_pixels(int row) { return const_cast<std::uint8_t*>(row_data(row)); }
  // The colour at a pixel inside the band.
  Rgb pixel(int column, int row) const {
    assert(column >= 0 && column < width_);
    const std::uint8_t* p = row_data(row) + static_cast<std::size_t>(column) * 3;
    return Rgb{p[0], p[1], p[2]};
  }

  // Sets columns [begin, end) of picture row `row`, clipped to the band, to `colour`.
  void fill_span(int row, int begin, int end, Rgb colour);

  // The three bytes at `p` moved toward `colour` by `coverage` in (0, 1): each channel to
  // old + (target - old) * coverage in single precision, rounded half up.
  static void blend_bytes(std::uint8_t* p, Rgb colour, float coverage) {
#if defined(__SSE2__)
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
    const std::uint8_t target[3] = {colour.r, colour.g, colour.b};
    for (int i = 0; i < 3; ++i) {
      const float value =
          static_cast<float>(p[i]) + static_cast<float>(target[i] - p[i]) * coverage + 0.5f;
      p[i] = static_cast<std::uint8_t>(static_cast<int>(value));
    }
#endif
  }

 private:
  int width_, top_, height_;
  // height_ rows of width_ RGB triples, uninitialised until the constructor's fill so that every
  // byte is touched once.
  BigBuffer data_;
};

}  // namespace loopcheck
