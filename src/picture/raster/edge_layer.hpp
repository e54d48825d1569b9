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

// The edges share one colour, are opaque and lie under everything else, so a pixel that segments
// of coverage c1, c2, ... cover keeps (1 - c1)(1 - c2)... of what lies under it, whatever their
// order. Each pixel keeps that product as its optical depth, -ln of it, in 4096ths: a sum of whole
// numbers, the same in any order, so the layer is set by the multiset of segments alone, and a
// segment drawn m times adds m times its depth.
inline constexpr std::uint32_t kDepthUnit = 4096;
// At this depth less than 1/128 of what lies under a pixel shows, which cannot move a channel of
// the edge colour over the background by half a step: the pixel shows the edge colour and takes
// nothing more. ln 128 = 4.852, in 4096ths and rounded up.
inline constexpr std::uint32_t kOpaqueDepth = 19874;

// The depth of each coverage in 4096ths.
extern const std::array<std::uint16_t, 4097> kDepthOfCover;

// The depth a coverage in 4096ths adds.
inline std::uint32_t edge_depth(std::uint16_t cover) { return kDepthOfCover[cover]; }

// `depth` deepened `times` over by `step`, up to kOpaqueDepth; `times` is at most kOpaqueDepth, as
// a step is at least 1.
inline std::uint32_t deepen(std::uint32_t depth, std::uint32_t step, std::uint32_t times) {
  return std::min(kOpaqueDepth, depth + std::min(kOpaqueDepth, step * times));
}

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

// The edges of rows [top, top + height), one segment at a time in any order. Pixels are closed once
// opaque, and a segment passes the rows whose pixels it would cover are all closed at the cost of
// a test of their words of open pixels.
class EdgeLayer {
 public:
  // Room for bands of up to `rows` rows of `width` pixels.
  EdgeLayer(int width, int rows)
      : open_(width, rows),
        depths_(
            new std::uint16_t[static_cast<std::size_t>(width) * static_cast<std::size_t>(rows)]) {}

  // Starts rows [top, top + height), no edge drawn; where `over`, which holds the same rows, is
  // given, only the pixels it leaves open take edges, the others showing what lies over them.
  void start(int top, int height, const Compositor* over);

  // A band `width` pixels wide between `from` and `to`, drawn `times` over.
  void add(Pixel from, Pixel to, double width, std::uint64_t times);

  // The layer into the canvas's rows, which hold the colour under it, `shades` giving each pixel.
  void finish(Canvas& canvas, const EdgeShades& shades) const;

  // What a segment's walk asks and tells the layer: the pixels it tells lie in tiles set up when
  // their rows were wanted. Closed pixels take nothing more.
  void rims(int row, int begin, int end, const std::uint16_t* cover) {
    for_each_word(row, begin, end, [&](std::uint16_t* depths, int from, int to) {
      std::uint64_t closed = 0;
      for (int x = from; x < to; ++x) {
        // deepen() as selects, with no branch: depth and times are below kOpaqueDepth, so the sum
        // cannot overflow, and only an open pixel changes.
        const std::uint32_t depth = depths[x];
        const std::uint32_t sum = depth + edge_depth(cover[x - begin]) * times_;
        const std::uint32_t deeper = sum < kOpaqueDepth ? sum : kOpaqueDepth;
        const std::uint32_t open = depth < kOpaqueDepth;
        closed |= std::uint64_t{open & static_cast<std::uint32_t>(deeper == kOpaqueDepth)}
                  << (x % 64);
        depths[x] = static_cast<std::uint16_t>(open != 0 ? deeper : depth);
      }
      return closed;
    });
  }
  void run(int row, int begin, int end) {
    for_each_word(row, begin, end, [](std::uint16_t* depths, int from, int to) {
      std::uint64_t closed = 0;
      for (int x = from; x < to; ++x) {
        closed |= std::uint64_t{depths[x] < kOpaqueDepth} << (x % 64);
        depths[x] = std::max(depths[x], static_cast<std::uint16_t>(kOpaqueDepth));
      }
      return closed;
    });
  }
  // Whether any pixel of columns [begin, end) of `row` is open.
  bool wants_row(int row, int begin, int end) const {
    return open_.any_open(row, row + 1, begin, end);
  }
  // Sets up every tile of the range, closed ones too, so that a walk can write the pixels it
  // passes with no test of their tile; whether any of them is open.
  bool wants(int first_row, int end_row, int first_column, int end_column);

 private:
  // A pixel hidden by what lies over the layer: it takes nothing and shows nothing.
  static constexpr std::uint16_t kHidden = kOpaqueDepth + 1;
  // Calls closing(depths, from, to) for the pixels [from, to) of `row`'s depths, for each word of
  // its open pixels that columns [begin, end) reach; it tells which it closed, a bit each.
  template <class Closing>
  void for_each_word(int row, int begin, int end, Closing&& closing) {
    std::uint16_t* depths = &depths_[static_cast<std::size_t>(row - open_.top()) *
                                     static_cast<std::size_t>(open_.width())];
    std::uint64_t* open = open_.words(row);
    OpenPixels::for_each_word(begin, end, [&](std::size_t word, int from, int to) {
      assert(open_.is_set_up(from, row) && open_.is_set_up(to - 1, row));
      open[word] &= ~closing(depths, from, to);
    });
  }

  OpenPixels open_;
  std::uint32_t times_ = 1;
  std::unique_ptr<std::uint16_t[]> depths_;  // a tile's depths hold nothing until it is set up
};

}  // namespace loopcheck
