/*
 * Draws the graph area in layers: all edges, then each node's disc and id, then loop by loop the
 * thicker segments and the loop's nodes once more in the loop colour. Later layers paint over
 * earlier ones, so the order of the steps decides the pixels. The first marker that fails ends the
 * drawing with its status, and what was painted before it stays on the canvas.
 */
#include "tests/plain_picture.hpp"

#include <algorithm>
#include <string>

#include "picture/graph_area.hpp"
#include "picture/shapes.hpp"
#include "picture/text.hpp"

namespace loopcheck::testing_support {
namespace {

constexpr Rgb kEdge{72, 72, 68};
constexpr Rgb kLoop{217, 119, 87};
constexpr Rgb kLabel{250, 249, 245};

// A disc of radius 30, then the id in bold over it, its text box 10 pixels left of and above the
// centre.
Status draw_marker(Canvas& canvas, PictureFonts& fonts, const Node& node, Pixel at, Rgb colour) {
  // The disc comes before the request for the font, so a missing font still leaves the first disc
  // on the canvas.
  fill_circle(canvas, at, 30, colour);
  auto font = fonts.label_font();
  if (!font) return font.error();
  return draw_text(canvas, *font.value(), {at.column - 10, at.row - 10}, std::to_string(node.id),
                   kLabel);
}

}  // namespace

Status draw_graph_plain(Canvas& canvas, PictureFonts& fonts, const std::vector<Node>& nodes,
                        const Positions& positions, std::span<const std::uint64_t> path,
                        std::span<const LoopWindow> good_loops) {
  // Returns false and leaves `at` alone when the id has no position; the edge or marker in
  // question is then skipped.
  const auto pixel = [&](std::uint64_t id, Pixel& at) {
    const auto found = positions.find(id);
    if (found == positions.end()) return false;
    at = to_pixel(found->second);
    return true;
  };
  Pixel from{}, to{};
  for (const Node& node : nodes) {
    if (!pixel(node.id, from)) continue;
    for (const std::uint64_t next : node.connections) {
      if (pixel(next, to)) draw_segment(canvas, from, to, 4, kEdge);
    }
  }
  for (const Node& node : nodes) {
    if (!pixel(node.id, from)) continue;
    if (Status drawn = draw_marker(canvas, fonts, node, from, kEdge); !drawn) return drawn;
  }
  for (const LoopWindow& window : good_loops) {
    const LoopWalk loop(path, window);
    // The walk ends with the identifier it began with, so neighbouring pairs include the closing
    // segment: 1, 2, 3, 1 gives 1-2, 2-3 and 3-1.
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
      if (pixel(loop[i], from) && pixel(loop[i + 1], to)) draw_segment(canvas, from, to, 5, kLoop);
    }
    // The segments have just run over these discs, so they are painted again, in the order of
    // `nodes` and not of the loop, which decides how overlapping discs stack.
    for (const Node& node : nodes) {
      const auto ids = loop.open();
      if (std::find(ids.begin(), ids.end(), node.id) == ids.end() || !pixel(node.id, from)) {
        continue;
      }
      if (Status drawn = draw_marker(canvas, fonts, node, from, kLoop); !drawn) return drawn;
    }
  }
  return {};
}

}  // namespace loopcheck::testing_support
