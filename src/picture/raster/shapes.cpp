#include "picture/raster/shapes.hpp"

#include <algorithm>
#include <cmath>

namespace loopcheck {

namespace {

// ∫ min(cap, sqrt(r² - x²)) dx over [a, b], the integrand being 0 outside the circle; cap >= 0.
double capped_chord_integral(double a, double b, double cap, double r) {
  // ∫ sqrt(r² - t²) dt from 0 to x, for x clamped to [-r, r].
  const auto chord = [r](double x) {
    x = std::clamp(x, -r, r);
    return 0.5 * (x * std::sqrt(std::max(0.0, r * r - x * x)) + r * r * std::asin(x / r));
  };
  a = std::max(a, -r);
  b = std::min(b, r);
  if (!(a < b)) return 0;
  if (cap >= r) return chord(b) - chord(a);
  // Inside |x| <= w the circle reaches past the cap, so the integrand is the constant cap.
  const double w = std::sqrt(r * r - cap * cap);
  double total = 0;
  if (const double lo = std::max(a, -w), hi = std::min(b, w); lo < hi) total += cap * (hi - lo);
  if (const double hi = std::min(b, -w); a < hi) total += chord(hi) - chord(a);
  if (const double lo = std::max(a, w); lo < b) total += chord(b) - chord(lo);
  return total;
}

}  // namespace

double disc_pixel_coverage(double x0, double y0, double radius) {
  const double x1 = x0 + 1;
  const double y1 = y0 + 1;
  const double near_x = std::max({0.0, x0, -x1});
  const double near_y = std::max({0.0, y0, -y1});
  if (near_x * near_x + near_y * near_y >= radius * radius) return 0;
  const double far_x = std::max(std::abs(x0), std::abs(x1));
  const double far_y = std::max(std::abs(y0), std::abs(y1));
  if (far_x * far_x + far_y * far_y <= radius * radius) return 1;
  // The disc's area over [x0, x1] between the line at height y and the x axis, signed like y.
  const auto strip = [&](double y) {
    const double area = capped_chord_integral(x0, x1, std::abs(y), radius);
    return y < 0 ? -area : area;
  };
  return strip(y1) - strip(y0);
}

Disc::Disc(double radius) {
  // Discs wider than this are not worth a table of their own.
  if (!(radius > 0) || radius > 256) return;
  // A pixel's coverage is that of its mirror images across the disc's axes and diagonals, so an
  // eighth of the offsets around the centre is worked out, and a row reaches as far left as right.
  const int reach = static_cast<int>(std::ceil(radius + 0.5));
  const auto side = static_cast<std::size_t>(reach) + 1;
  std::vector<double> eighth(side * side, -1);
  const auto coverage_at = [&](int dx, int dy) {
    const auto [near, far] = std::minmax({std::abs(dx), std::abs(dy)});
    double& known = eighth[static_cast<std::size_t>(near) * side + static_cast<std::size_t>(far)];
    if (known < 0) known = disc_pixel_coverage(far - 0.5, near - 0.5, radius);
    return known;
  };
  for (int dy = -reach; dy <= reach; ++dy) {
    int last = -1;
    while (last < reach && coverage_at(last + 1, dy) > 0) ++last;
    if (last < 0) continue;
    for (int dx = -last; dx <= last; ++dx) covers_.push_back(cover_of_area(coverage_at(dx, dy)));
    starts_.push_back(covers_.size());
  }
}

}  // namespace loopcheck
