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

// The depth a coverage in [0, 1] adds, taken to 4096ths of the pixel first.
inline std::uint32_t edge_depth(double coverage) {
  if (!(coverage > 0)) return 0;
  if (coverage >= 1) return kOpaqueDepth;
  return kDepthOfCover[static_cast<std::size_t>(coverage * 4096 + 0.5)];
}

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
// opaque, and tiles of 16 x 16 pixels whose pixels are all closed let a segment pass at the cost
// of a test per row of tiles it crosses.
class EdgeLayer {
 public:
  static constexpr int kTile = 16;

  // Room for bands of up to `rows` rows of `width` pixels.
  EdgeLayer(int width, int rows);

  // Starts rows [top, top + height), no edge drawn; where `over`, which holds the same rows, is
  // given, only the pixels it leaves open take edges, the others showing what lies over them.
  void start(int top, int height, const Compositor* over);

  // A band `width` pixels wide between `from` and `to`, drawn `times` over.
  void add(Pixel from, Pixel to, double width, std::uint64_t times);

  // The layer into the canvas's rows, which hold the colour under it, `shades` giving each pixel.
  void finish(Canvas& canvas, const EdgeShades& shades) const;

  // What a segment's walk asks and tells the layer.
  // A tile not set up when its rows were wanted has no open pixel.
  bool takes(int row, int column) const {
    const auto y = static_cast<std::size_t>(row - top_);
    const auto x = static_cast<std::size_t>(column);
    return touched_[y / kTile * tiles_across_ + x / kTile] &&
           depths_[y * static_cast<std::size_t>(width_) + x] < kOpaqueDepth;
  }
  // A pixel the layer takes, partly covered.
  void rim(int row, int column, double coverage) {
    const auto y = static_cast<std::size_t>(row - top_);
    const auto x = static_cast<std::size_t>(column);
    assert(takes(row, column));
    std::uint16_t& depth = depths_[y * static_cast<std::size_t>(width_) + x];
    depth = static_cast<std::uint16_t>(deepen(depth, edge_depth(coverage), times_));
    if (depth == kOpaqueDepth) close(y, x);
  }
  void run(int row, int begin, int end) {
    const auto y = static_cast<std::size_t>(row - top_);
    std::uint16_t* depths = &depths_[y * static_cast<std::size_t>(width_)];
    for (auto x = static_cast<std::size_t>(begin); x < static_cast<std::size_t>(end); ++x) {
      if (!touched_[y / kTile * tiles_across_ + x / kTile] || depths[x] >= kOpaqueDepth) continue;
      depths[x] = kOpaqueDepth;
      close(y, x);
    }
  }
  bool wants(int first_row, int end_row, int first_column, int end_column);

 private:
  // A pixel hidden by what lies over the layer: it takes nothing and shows nothing.
  static constexpr std::uint16_t kHidden = kOpaqueDepth + 1;
  // One more pixel of the tile at band row y, column x is closed.
  void close(std::size_t y, std::size_t x) {
    const std::size_t tx = x / kTile;
    if (--open_cells_[y / kTile * tiles_across_ + tx] == 0) {
      open_tiles_[y / kTile * tile_words_ + tx / 64] &= ~(std::uint64_t{1} << (tx % 64));
    }
  }
  // Sets up a tile's depths: none, or hidden where the compositor over the layer is closed.
  void touch(std::size_t ty, std::size_t tx);

  int width_;
  int rows_;
  int top_ = 0;
  int height_ = 0;
  std::size_t tiles_across_;
  std::size_t tile_words_;
  std::uint32_t times_ = 1;
  const Compositor* over_ = nullptr;
  std::unique_ptr<std::uint16_t[]> depths_;   // a tile's depths hold nothing until it is touched
  std::vector<std::uint8_t> touched_;         // per tile
  std::vector<std::uint16_t> open_cells_;     // per tile
  std::vector<std::uint64_t> open_tiles_;     // per row of tiles, a bit per tile with an open pixel
  std::vector<std::uint64_t> touched_tiles_;  // per row of tiles, a bit per tile touched
};

}  // namespace loopcheck
