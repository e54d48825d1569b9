#include "picture/raster/edge_layer.hpp"

#include "picture/raster/shapes.hpp"

namespace loopcheck {
namespace {

// The tables are worked out by the compiler with nothing but exact arithmetic, so they hold the
// same numbers on every machine.

constexpr double kLn2 = 0.69314718055994530942;

// ln y for y in (0, 1]: y = m / 2^k with m in [1, 2), and ln m = 2 atanh((m - 1) / (m + 1)).
constexpr double log_of(double y) {
  int halvings = 0;
  while (y < 1) {
    y *= 2;
    ++halvings;
  }
  const double z = (y - 1) / (y + 1);
  const double z2 = z * z;
  double term = z;
  double sum = 0;
  for (int k = 1; k < 60; k += 2) {
    sum += term / k;
    term *= z2;
  }
  return 2 * sum - halvings * kLn2;
}

// e^-x for x in [0, 8]: the series of e^(-x / 64), squared six times.
constexpr double exp_of_minus(double x) {
  const double r = -x / 64;
  double term = 1;
  double sum = 1;
  for (int k = 1; k < 16; ++k) {
    term *= r / k;
    sum += term;
  }
  for (int k = 0; k < 6; ++k) sum *= sum;
  return sum;
}

constexpr int kCoverSteps = 4096;

}  // namespace

constexpr std::array<std::uint16_t, kCoverSteps + 1> kDepthOfCover = [] {
  std::array<std::uint16_t, kCoverSteps + 1> table{};
  for (int q = 1; q < kCoverSteps; ++q) {
    const double depth = -log_of(1 - static_cast<double>(q) / kCoverSteps) * kDepthUnit + 0.5;
    table[static_cast<std::size_t>(q)] =
        static_cast<std::uint16_t>(std::min<double>(kOpaqueDepth, static_cast<int>(depth)));
  }
  table[kCoverSteps] = kOpaqueDepth;
  return table;
}();

namespace {

// How much of what lies under a pixel shows, in 65536ths, by depth in steps of 4; each step
// stands for the middle of its depths.
constexpr std::size_t kShadeSteps = kOpaqueDepth / 4 + 1;
constexpr std::array<std::uint32_t, kShadeSteps> kShowing = [] {
  std::array<std::uint32_t, kShadeSteps> table{};
  for (std::size_t i = 0; i + 1 < kShadeSteps; ++i) {
    const double depth = (static_cast<double>(i) * 4 + 1.5) / kDepthUnit;
    table[i] = static_cast<std::uint32_t>(exp_of_minus(depth) * 65536 + 0.5);
  }
  table[kShadeSteps - 1] = 0;
  return table;
}();

}  // namespace

EdgeShades::EdgeShades(Rgb under, Rgb colour) : shades_(kShadeSteps) {
  const auto channel = [](std::uint32_t showing, std::uint8_t below, std::uint8_t over) {
    return static_cast<std::uint8_t>((showing * below + (65536 - showing) * over + 32768) >> 16);
  };
  for (std::size_t i = 0; i < kShadeSteps; ++i) {
    const std::uint32_t showing = kShowing[i];
    shades_[i] = {channel(showing, under.r, colour.r), channel(showing, under.g, colour.g),
                  channel(showing, under.b, colour.b)};
  }
}

EdgeLayer::EdgeLayer(int width, int rows)
    : width_(width),
      rows_(rows),
      tiles_across_(static_cast<std::size_t>((width + kTile - 1) / kTile)),
      depths_(new std::uint16_t[static_cast<std::size_t>(width) * static_cast<std::size_t>(rows)]),
      touched_(tiles_across_ * static_cast<std::size_t>((rows + kTile - 1) / kTile)),
      row_words_((static_cast<std::size_t>(width) + 63) / 64),
      open_pixels_(static_cast<std::size_t>(rows) * row_words_) {}

void EdgeLayer::start(int top, int height, const Compositor* over) {
  top_ = top;
  height_ = std::min(height, rows_);
  over_ = over;
  assert(over == nullptr || (over->top() == top_ && over->height() == height_));
  std::fill(touched_.begin(), touched_.end(), 0);
  for (int row = 0; row < height_; ++row) {
    std::uint64_t* open = &open_pixels_[static_cast<std::size_t>(row) * row_words_];
    for (std::size_t word = 0; word < row_words_; ++word) {
      const std::size_t left = static_cast<std::size_t>(width_) - word * 64;
      const std::uint64_t all = left >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << left) - 1;
      open[word] = over != nullptr ? over->open_words(top_ + row)[word] : all;
    }
  }
}

void EdgeLayer::add(Pixel from, Pixel to, double width, std::uint64_t times) {
  times_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(times, kOpaqueDepth));
  if (!comes_first(from, to)) std::swap(from, to);
  trace_segment(RowBand{width_, top_, height_}, from, to, width, *this);
}

void EdgeLayer::touch(std::size_t ty, std::size_t tx) {
  touched_[ty * tiles_across_ + tx] = 1;
  const std::size_t column = tx * kTile;
  const std::size_t columns =
      std::min<std::size_t>(kTile, static_cast<std::size_t>(width_) - column);
  const std::size_t end = std::min(static_cast<std::size_t>(height_), (ty + 1) * kTile);
  for (std::size_t row = ty * kTile; row < end; ++row) {
    std::uint16_t* depths = &depths_[row * static_cast<std::size_t>(width_) + column];
    if (over_ == nullptr) {
      std::fill_n(depths, columns, std::uint16_t{0});
      continue;
    }
    const std::uint64_t bits =
        over_->open_words(top_ + static_cast<int>(row))[tx / 4] >> (tx % 4 * 16);
    for (std::size_t x = 0; x < columns; ++x) depths[x] = (bits >> x & 1) != 0 ? 0 : kHidden;
  }
}

bool EdgeLayer::wants(int first_row, int end_row, int first_column, int end_column) {
  first_row = std::max(first_row, top_) - top_;
  end_row = std::min(end_row, top_ + height_) - top_;
  first_column = std::max(first_column, 0);
  end_column = std::min(end_column, width_);
  if (first_row >= end_row || first_column >= end_column) return false;
  // Every tile of the range is set up, closed ones too, so that a walk can write the pixels it
  // passes with no test of their tile.
  for (auto ty = static_cast<std::size_t>(first_row / kTile);
       ty <= static_cast<std::size_t>((end_row - 1) / kTile); ++ty) {
    for (auto tx = static_cast<std::size_t>(first_column / kTile);
         tx <= static_cast<std::size_t>((end_column - 1) / kTile); ++tx) {
      if (!touched_[ty * tiles_across_ + tx]) touch(ty, tx);
    }
  }
  return any_open(first_row, end_row, first_column, end_column);
}

void EdgeLayer::finish(Canvas& canvas, const EdgeShades& shades) const {
  for (int row = 0; row < height_; ++row) {
    std::uint8_t* out = canvas.row_pixels(top_ + row);
    const std::uint16_t* depths =
        &depths_[static_cast<std::size_t>(row) * static_cast<std::size_t>(width_)];
    const std::uint8_t* touched = &touched_[static_cast<std::size_t>(row / kTile) * tiles_across_];
    for (std::size_t tile = 0; tile < tiles_across_; ++tile) {
      if (!touched[tile]) continue;
      // A pixel no edge reached takes the shade of no depth, which is what the canvas holds, so a
      // row of a tile that no edge reached is passed; a hidden pixel is left to what lies over it.
      const std::size_t end = std::min(static_cast<std::size_t>(width_), (tile + 1) * kTile);
      std::uint32_t reached = 0;
      for (std::size_t x = tile * kTile; x < end; ++x) reached |= depths[x];
      if (reached == 0) continue;
      for (std::size_t x = tile * kTile; x < end; ++x) {
        if (depths[x] == kHidden) continue;
        const Rgb shade = shades.at(depths[x]);
        out[x * 3] = shade.r;
        out[x * 3 + 1] = shade.g;
        out[x * 3 + 2] = shade.b;
      }
    }
  }
}

}  // namespace loopcheck
