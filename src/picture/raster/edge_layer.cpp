#include "picture/raster/edge_layer.hpp"

#include <bit>

#include "picture/raster/shapes.hpp"

namespace loopcheck {
namespace {

// The tables are worked out by the compiler with nothing but exact arithmetic, so they hold the
// same numbers on every machine.

// ln y for y in (0, 1]: y = m / 2^k with m in [1, 2), and ln m = 2 atanh((m - 1) / (m + 1)).
constexpr double log_of(double y) {
  int halvings = 0;
  for (; y < 1; ++halvings) y *= 2;
  const double z = (y - 1) / (y + 1);
  double term = z;
  double sum = 0;
  for (int k = 1; k < 60; k += 2) {
    sum += term / k;
    term *= z * z;
  }
  return 2 * sum - halvings * 0.69314718055994530942;
}

// e^-x for x in [0, 8]: the series of e^(-x / 64), squared six times.
constexpr double exp_of_minus(double x) {
  double term = 1;
  double sum = 1;
  for (int k = 1; k < 16; ++k) {
    term *= -x / 64 / k;
    sum += term;
  }
  for (int k = 0; k < 6; ++k) sum *= sum;
  return sum;
}

// How much of what lies under a pixel shows, in 65536ths, by depth in steps of 4; each step
// stands for the middle of its depths, and the last for opaque.
constexpr std::size_t kShadeSteps = kOpaqueDepth / 4 + 1;
constexpr std::array<std::uint32_t, kShadeSteps> kShowing = [] {
  std::array<std::uint32_t, kShadeSteps> table{};
  for (std::size_t i = 0; i + 1 < kShadeSteps; ++i) {
    const double depth = (static_cast<double>(i) * 4 + 1.5) / kDepthUnit;
    table[i] = static_cast<std::uint32_t>(exp_of_minus(depth) * 65536 + 0.5);
  }
  return table;
}();

}  // namespace

constexpr std::array<std::uint16_t, 4097> kDepthOfCover = [] {
  std::array<std::uint16_t, 4097> table{};
  for (int q = 1; q < 4096; ++q) {
    const double depth = -log_of(1 - q / 4096.0) * kDepthUnit + 0.5;
    table[static_cast<std::size_t>(q)] =
        static_cast<std::uint16_t>(std::min<double>(kOpaqueDepth, static_cast<int>(depth)));
  }
  table[4096] = kOpaqueDepth;
  return table;
}();

EdgeShades::EdgeShades(Rgb under, Rgb colour) : shades_(kShadeSteps) {
  const auto channel = [](std::uint32_t showing, std::uint8_t below, std::uint8_t over) {
    return static_cast<std::uint8_t>((showing * below + (65536 - showing) * over + 32768) >> 16);
  };
  for (std::size_t i = 0; i < kShadeSteps; ++i) {
    shades_[i] = {channel(kShowing[i], under.r, colour.r), channel(kShowing[i], under.g, colour.g),
                  channel(kShowing[i], under.b, colour.b)};
  }
}

void EdgeLayer::add(Pixel from, Pixel to, double width, std::uint64_t times) {
  times_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(times, kOpaqueDepth));
  if (!comes_first(from, to)) std::swap(from, to);
  trace_segment(RowBand{OpenPixels::width(), top(), height()}, from, to, width, *this);
}

bool EdgeLayer::wants(int first_row, int end_row, int first_column, int end_column) {
  // A tile not set up holds the pixels open at the start, those the compositor over the layer
  // leaves open: the others are hidden.
  return reach(first_row, end_row, first_column, end_column, [&](int y, int column) {
    std::uint16_t* depths =
        &depths_[static_cast<std::size_t>(y) * stride() + static_cast<std::size_t>(column)];
    std::fill_n(depths, kTile, std::uint16_t{0});
    for (std::uint64_t hidden = ~words(top() + y)[column / 64] & columns(column, column + kTile);
         hidden != 0; hidden &= hidden - 1) {
      depths[std::countr_zero(hidden) - column % 64] = kHidden;
    }
  });
}

void EdgeLayer::finish(Canvas& canvas, const EdgeShades& shades) const {
  for_each_set_up([&](int y, std::size_t begin, std::size_t end) {
    const std::uint16_t* depths = &depths_[static_cast<std::size_t>(y) * stride()];
    // A pixel no edge reached takes the shade of no depth, which is what the canvas holds, so a
    // row of a tile that no edge reached is passed; a hidden pixel is left to what lies over it.
    std::uint32_t reached = 0;
    for (std::size_t x = begin; x < end; ++x) reached |= depths[x];
    if (reached == 0) return;
    std::uint8_t* out = canvas.row_pixels(top() + y);
    for (std::size_t x = begin; x < end; ++x) {
      if (depths[x] == kHidden) continue;
      const Rgb shade = shades.at(depths[x]);
      out[x * 3] = shade.r;
      out[x * 3 + 1] = shade.g;
      out[x * 3 + 2] = shade.b;
    }
  });
}

}  // namespace loopcheck
