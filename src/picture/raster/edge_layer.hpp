#pragma once

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "picture/raster/canvas.hpp"
#include "picture/raster/compositor.hpp"
#include "picture/raster/open_pixels.hpp"

namespace loopcheck {

// The edges share one colour, are opaque and lie under everything else, so segments of coverage
// c1, c2, ... leave (1 - c1)(1 - c2)... of what lies under a pixel, in any order. Each pixel keeps
// -ln of it, its optical depth, in 4096ths: a sum of whole numbers, so the layer is set by the
// multiset of segments alone, and a segment drawn m times adds m times its depth.
inline constexpr std::uint32_t kDepthUnit = 4096;
// At this depth under 1/128 of what lies under shows, which cannot move a channel by half a step:
// the pixel is opaque and takes nothing more. ln 128 = 4.852, in 4096ths, rounded up.
inline constexpr std::uint32_t kOpaqueDepth = 19874;

// The depth a coverage in 4096ths adds, by coverage.
extern const std::array<std::uint16_t, 4097> kDepthOfCover;
inline std::uint32_t edge_depth(std::uint16_t cover) { return kDepthOfCover[cover]; }

// Whether `a` comes before `b` by row, then by column. A segment is walked from the end that comes
// first, so that both ways of drawing it are the same pixels to the bit.
inline bool comes_first(Pixel a, Pixel b) {
  return a.row != b.row ? a.row < b.row : a.column < b.column;
}

// The colour of a pixel of each depth, `colour` over `under`.
class EdgeShades {
 public:
  EdgeShades(Rgb under, Rgb colour);
  Rgb at(std::uint32_t depth) const { return shades_[std::min(depth, kOpaqueDepth) / 4]; }

 private:
  std::vector<Rgb> shades_;
};

// The edges of rows [top, top + height), one segment at a time in any order. Pixels close once
// opaque, and a segment passes rows whose pixels it would cover are closed at the cost of a test.
class EdgeLayer : public OpenPixels {
 public:
  // Room for bands of up to `rows` rows of `width` pixels.
  EdgeLayer(int width, int rows)
      : OpenPixels(width, rows),
        depths_(new std::uint16_t[stride() * static_cast<std::size_t>(rows)]) {}

  // Starts rows [top, top + height), no edge drawn; only the pixels `over`, if given, leaves open
  // take edges.
  void start(int top, int height, const Compositor* over) { OpenPixels::start(top, height, over); }

  // A band `width` pixels wide between `from` and `to`, drawn `times` over.
  void add(Pixel from, Pixel to, double width, std::uint64_t times);

  // The layer into the canvas's rows, which hold the colour under it, `shades` giving each pixel.
  void finish(Canvas& canvas, const EdgeShades& shades) const;

  // What a segment's walk asks and tells, of pixels in tiles set up when their rows were wanted.
  void rims(int row, int begin, int end, const std::uint16_t* cover) {
    deepen(row, begin, end, [&](int x) { return edge_depth(cover[x - begin]) * times_; });
  }
  void run(int row, int begin, int end) {
    deepen(row, begin, end, [](int) { return kOpaqueDepth; });
  }
  // Whether any pixel of columns [begin, end) of `row` is open.
  bool wants_row(int row, int begin, int end) const { return any_open(row, row + 1, begin, end); }
  // Sets up every tile of the range, closed ones too, so that a walk writes with no test of the
  // tile; whether any pixel of it is open.
  bool wants(int first_row, int end_row, int first_column, int end_column);

 private:
  // A pixel hidden by what lies over the layer: it takes nothing and shows nothing.
  static constexpr std::uint16_t kHidden = kOpaqueDepth + 1;
  // Deepens the open pixels of columns [begin, end) of `row` by step(column), up to opaque.
  template <class Step>
  void deepen(int row, int begin, int end, Step&& step) {
    std::uint16_t* depths = &depths_[static_cast<std::size_t>(row - top()) * stride()];
    std::uint64_t* open = words(row);
    for_each_word(begin, end, [&](std::size_t word, int from, int to) {
      assert(is_set_up(from, row) && is_set_up(to - 1, row));
      std::uint64_t closed = 0;
      for (int x = from; x < to; ++x) {
        // With no branch: a depth is at most kHidden and a step at most kOpaqueDepth squared, so
        // the sum cannot overflow.
        const std::uint32_t depth = depths[x];
        const std::uint32_t sum = depth + step(x);
        const std::uint32_t deeper = sum < kOpaqueDepth ? sum : kOpaqueDepth;
        const std::uint32_t is_open = depth < kOpaqueDepth;
        closed |= std::uint64_t{is_open & static_cast<std::uint32_t>(deeper == kOpaqueDepth)}
                  << (x % 64);
        depths[x] = static_cast<std::uint16_t>(is_open != 0 ? deeper : depth);
      }
      open[word] &= ~closed;
    });
  }

  std::uint32_t times_ = 1;
  std::unique_ptr<std::uint16_t[]> depths_;  // a tile's depths hold nothing until it is set up
};

}  // namespace loopcheck
