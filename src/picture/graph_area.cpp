/*
 * Draws the graph in layers on a canvas: edges, then labelled markers, then the good loops.
 * draw_graph() turns positions into pixels once, looks every node up by identifier, and passes the
 * loops on to draw_loops() as indices into a list of distinct places. draw_graph_area() sits on
 * top: it either calls draw_graph() directly or calls it twice on separate canvases and copies
 * their rows together. A failing text ends a drawing early and leaves what was drawn so far on its
 * canvas.
 */
#include "picture/graph_area.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "common/decimal.hpp"
#include "common/task_group.hpp"
#include "picture/loop_layer.hpp"
#include "picture/shapes.hpp"
#include "picture/text.hpp"

namespace loopcheck {
namespace {

// The first test is negated so that NaN, which fails every comparison, also takes the lower limit
// instead of reaching the cast.
int to_int(double value) {
  // Chart positions always map well inside the canvas; the clamp only keeps the conversion defined.
  constexpr double kLow = std::numeric_limits<int>::min();
  constexpr double kHigh = std::numeric_limits<int>::max();
  if (!(value >= kLow)) return std::numeric_limits<int>::min();
  if (value > kHigh) return std::numeric_limits<int>::max();
  return static_cast<int>(value);
}

using Pixels = std::unordered_map<std::uint64_t, Pixel>;

// Null means that the identifier has no position; callers skip such nodes and connections.
const Pixel* find_pixel(const Pixels& pixels, std::uint64_t id) {
  const auto found = pixels.find(id);
  return found == pixels.end() ? nullptr : &found->second;
}

}  // namespace

Pixel label_anchor(Pixel at) { return {at.column - kLabelOffset, at.row - kLabelOffset}; }

// Rows grow downward while y grows upward, hence the negative factor. The 0.001 keeps a product
// that lands a hair short of a whole number from losing a pixel. For (400, 400) both products are
// 389.5 in size, giving column 10 + 389 = 399 and row 789 - 389 = 400.
Pixel to_pixel(Position position) {
  const double column = 10 + std::floor(779 * (position.x / 800) + 0.001);
  const double row = 789 + std::ceil(-779 * (position.y / 800) - 0.001);
  return {to_int(column), to_int(row)};
}

// The disc goes down first because the label lies over it; if the font cannot be had, the disc has
// already been drawn.
Status draw_node_marker(Canvas& canvas, const Disc& circle, PictureFonts& fonts, const Node& node,
                        Pixel at, Rgb colour) {
  circle.draw(canvas, at, colour);
  auto font = fonts.label_font();
  if (!font) return font.error();
  return draw_text(canvas, *font.value(), label_anchor(at), Decimal(node.id).view(), kLabelColour);
}

Status draw_graph(Canvas& canvas, PictureFonts& fonts, const std::vector<Node>& nodes,
                  const Positions& positions, std::span<const std::uint64_t> path,
                  std::span<const LoopWindow> good_loops, std::size_t plain_marker_draws) {
  const Disc circle(kMarkerRadius);
  Pixels pixels;
  pixels.reserve(positions.size());
  for (const auto& [id, position] : positions) pixels.emplace(id, to_pixel(position));

  // All edges come before the first marker, so that no edge crosses a marker or its label.
  for (const Node& node : nodes) {
    const Pixel* from = find_pixel(pixels, node.id);
    if (from == nullptr) continue;
    for (const std::uint64_t next : node.connections) {
      if (const Pixel* to = find_pixel(pixels, next)) {
        draw_segment(canvas, *from, *to, kEdgeWidth, kEdgeColour);
      }
    }
  }

  for (const Node& node : nodes) {
    if (const Pixel* at = find_pixel(pixels, node.id)) {
      if (Status drawn = draw_node_marker(canvas, circle, fonts, node, *at, kEdgeColour); !drawn) {
        return drawn;
      }
    }
  }

  if (good_loops.empty()) return {};
  // The places the loops meet, each with the records that carry its identifier.
  std::vector<PlacedNode> placed;
  std::unordered_map<std::uint64_t, std::uint32_t> place_of_id;
  // Records that share an identifier share a place: identifiers 7, 9, 7 give two places, the first
  // with records 0 and 2. Nodes without a position are left out, so a place's index can differ
  // from its record's.
  for (std::size_t index = 0; index < nodes.size(); ++index) {
    const Pixel* at = find_pixel(pixels, nodes[index].id);
    if (at == nullptr) continue;
    const auto [found, added] =
        place_of_id.emplace(nodes[index].id, static_cast<std::uint32_t>(placed.size()));
    if (added) placed.push_back({nodes[index].id, *at, {}});
    placed[found->second].records.push_back(index);
  }
  std::vector<std::uint32_t> path_places;
  path_places.reserve(path.size());
  // Unknown identifiers get kUnplaced instead of being dropped, which keeps path_places in step
  // with `path`, as the loops are windows of positions in it.
  for (const std::uint64_t id : path) {
    const auto found = place_of_id.find(id);
    path_places.push_back(found == place_of_id.end() ? LoopScene::kUnplaced : found->second);
  }
  const LoopScene scene{nodes, placed, path_places};
  return draw_loops(canvas, circle, fonts, scene, good_loops, plain_marker_draws);
}

Status draw_graph_area(ThreadPool& pool, Canvas& canvas, Rgb background, PictureFonts& fonts,
                       const std::vector<Node>& nodes, const Positions& positions,
                       std::span<const std::uint64_t> path,
                       std::span<const LoopWindow> good_loops) {
  std::size_t steps = 0;
  for (const LoopWindow& window : good_loops) steps += window.length;
  std::size_t connections = 0;
  // A complete graph of 65 nodes holds 65 * 64 = 4160 connections and passes the threshold of
  // 4096, while one of 64 nodes holds 4032 and does not.
  for (const Node& node : nodes) connections += node.connections.size();
  const int top = canvas.top();
  // Labels hang below their markers, so the lower rows take more drawing: the upper part is
  // the larger, 9/16 of the rows, which evens the two out on complete graphs.
  const int split = top + canvas.height() / 16 * 9;
  const int bottom = top + canvas.height();
  const bool much_to_draw =
      steps >= kSharedDrawingSteps || connections >= kSharedDrawingConnections;
  // The division by 16 comes first, so a canvas of fewer than 16 rows gives split == top, an empty
  // upper part, and is drawn whole.
  if (!much_to_draw || split == top) {
    return draw_graph(canvas, fonts, nodes, positions, path, good_loops);
  }
  // Each part is drawn whole, as if it were the whole area, so that it stops where the whole
  // would: on its own thread where one is free, else after the other.
  Canvas upper(canvas.width(), top, split - top, background);
  // Both parts keep the row numbers of the whole area, so draw_graph() needs no offset and the
  // rows are copied back under the same number.
  Canvas lower(canvas.width(), split, bottom - split, background);
  PictureFonts lower_fonts(fonts);
  TaskGroup parts(pool);
  parts.run([&] { return draw_graph(lower, lower_fonts, nodes, positions, path, good_loops); });
  const Status upper_drawn = draw_graph(upper, fonts, nodes, positions, path, good_loops);
  // Waited for even when the upper part failed, since the task refers to this function's locals
  // and the lower rows are complete only now.
  const Status lower_drawn = parts.wait();
  const auto row_bytes = static_cast<std::size_t>(canvas.width()) * 3;
  for (int row = top; row < bottom; ++row) {
    const Canvas& part = row < split ? upper : lower;
    std::memcpy(canvas.row_pixels(row), part.row_data(row), row_bytes);
  }
  // When both parts fail, the upper one's error is reported.
  if (!upper_drawn) return upper_drawn;
  return lower_drawn;
}

}  // namespace loopcheck
