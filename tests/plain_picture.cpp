#include "tests/plain_picture.hpp"

#include <algorithm>
#include <string>

#include "picture/compositor.hpp"
#include "picture/graph_area.hpp"
#include "picture/shapes.hpp"
#include "picture/text.hpp"

namespace loopcheck::testing_support {
namespace {

constexpr Rgb kEdge{72, 72, 68};
constexpr Rgb kLoop{217, 119, 87};
constexpr Rgb kLabel{250, 249, 245};

// One pixel of one shape.
struct Touch {
  int column;
  int row;
  std::uint32_t cover;
  Rgb colour;
};

class Shapes final : public SegmentSink {
 public:
  explicit Shapes(const Canvas& canvas) : band_{canvas.width(), canvas.top(), canvas.height()} {}

  void segment(Pixel from, Pixel to, double width, Rgb colour) {
    colour_ = colour;
    trace_segment(band_, from, to, width, *this);
  }
  void rim(int row, int column, double coverage) override {
    add(column, row, cover_of(coverage), colour_);
  }
  void run(int row, int begin, int end) override {
    for (int column = begin; column < end; ++column) add(column, row, kFullCover, colour_);
  }

  // A disc of radius 30, then the id in bold over it, its text box 10 pixels left of and above
  // the centre.
  Status marker(PictureFonts& fonts, const Node& node, Pixel at, Rgb colour) {
    trace_circle(band_, at, 30, [&](int row, int column, double coverage) {
      add(column, row, cover_of(static_cast<float>(coverage)), colour);
    });
    auto font = fonts.label_font();
    if (!font) return font.error();
    return trace_text(*font.value(), {at.column - 10, at.row - 10}, std::to_string(node.id),
                      [&](int row, int column, std::uint8_t value) {
                        if (row >= band_.top() && row < band_.top() + band_.height() &&
                            column >= 0 && column < band_.width()) {
                          add(column, row, cover_of_glyph(value), kLabel);
                        }
                      });
  }

  void compose(Canvas& canvas, Rgb background) const {
    // The canvas holds the background wherever no shape reaches.
    canvas.fill(background);
    Compositor compositor(band_.width(), band_.height());
    compositor.start(band_.top(), band_.height());
    compositor.reach(band_.top(), band_.top() + band_.height(), 0, band_.width());
    for (auto touch = touches_.rbegin(); touch != touches_.rend(); ++touch) {
      compositor.add(touch->column, touch->row, touch->cover, touch->colour);
    }
    compositor.finish(canvas, background);
  }

 private:
  void add(int column, int row, std::uint32_t cover, Rgb colour) {
    if (cover > 0) touches_.push_back({column, row, cover, colour});
  }

  RowBand band_;
  Rgb colour_{};
  std::vector<Touch> touches_;
};

Status list_shapes(Shapes& shapes, PictureFonts& fonts, const std::vector<Node>& nodes,
                   const Positions& positions, std::span<const std::uint64_t> path,
                   std::span<const LoopWindow> good_loops) {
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
      if (pixel(next, to)) shapes.segment(from, to, 4, kEdge);
    }
  }
  for (const Node& node : nodes) {
    if (!pixel(node.id, from)) continue;
    if (Status drawn = shapes.marker(fonts, node, from, kEdge); !drawn) return drawn;
  }
  for (const LoopWindow& window : good_loops) {
    const LoopWalk loop(path, window);
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
      if (pixel(loop[i], from) && pixel(loop[i + 1], to)) shapes.segment(from, to, 5, kLoop);
    }
    for (const Node& node : nodes) {
      const auto ids = loop.open();
      if (std::find(ids.begin(), ids.end(), node.id) == ids.end() || !pixel(node.id, from)) {
        continue;
      }
      if (Status drawn = shapes.marker(fonts, node, from, kLoop); !drawn) return drawn;
    }
  }
  return {};
}

}  // namespace

Status draw_graph_plain(Canvas& canvas, Rgb background, PictureFonts& fonts,
                        const std::vector<Node>& nodes, const Positions& positions,
                        std::span<const std::uint64_t> path,
                        std::span<const LoopWindow> good_loops) {
  Shapes shapes(canvas);
  const Status listed = list_shapes(shapes, fonts, nodes, positions, path, good_loops);
  shapes.compose(canvas, background);
  return listed;
}

}  // namespace loopcheck::testing_support
