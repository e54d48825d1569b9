/*
 * Draws the graph area slowly and literally, one shape and one pixel at a time, for tests. The
 * graph's shapes are first listed in drawing order, then composed: edges add up as depths and are
 * shaded onto the background, and the remaining shapes are traced into pixel lists that go to the
 * compositor topmost first. A failure while listing still leaves what was listed to be composed.
 * The single-shape painters instead blend straight onto what the canvas holds, and share the
 * circle and text tracing with the composed drawing. Coordinates are those of the whole picture,
 * of which a canvas may hold only a band of rows.
 */
#include "tests/plain_picture.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "picture/graph_area.hpp"
#include "picture/raster/compositor.hpp"
#include "picture/raster/edge_layer.hpp"
#include "picture/raster/shapes.hpp"
#include "picture/text/text.hpp"

namespace loopcheck::testing_support {
namespace {

// kEdge colours the connections and each node's first marker; kLoop colours the loops' segments
// and markers, which are listed later and so cover them. kLabel is the text on both kinds of
// marker.
constexpr Rgb kEdge{72, 72, 68};
constexpr Rgb kLoop{217, 119, 87};
constexpr Rgb kLabel{250, 249, 245};

// One shape of one layer, as drawn in order.
struct Shape {
  // The kind decides what the fields mean: at is one end of a segment, the centre of a disc or the
  // anchor of a label. Only segments use to and width, and only labels use text.
  enum class Kind { kSegment, kDisc, kText } kind;
  Pixel at;
  Pixel to{};  // the other end of a segment
  double width = 0;
  Rgb colour{};
  std::string text;  // of a label
};

// One pixel of one shape.
struct Touch {
  int column;
  int row;
  std::uint32_t cover;
  Rgb colour;
};

// Lists what a shape draws, pixel by pixel.
class Tracer final : public SegmentSink {
 public:
  Tracer(const RowBand& band, std::vector<Touch>& touches) : band_(band), touches_(touches) {}

  void trace(PictureFonts& fonts, const Shape& shape) {
    // Kept in a member because the segment callbacks, rims() and run(), are given no colour.
    colour_ = shape.colour;
    switch (shape.kind) {
      case Shape::Kind::kSegment:
        trace_segment(band_, shape.at, shape.to, shape.width, *this);
        break;
      case Shape::Kind::kDisc:
        trace_circle(band_, shape.at, 30, [&](int row, int column, double coverage) {
          add(column, row, cover_of_area(coverage));
        });
        break;
      // Relies on marker() having listed the label only once label_font() had given a font, so the
      // same fonts must be passed here. The status can be dropped because marker() has already
      // walked this text and returned any failure.
      case Shape::Kind::kText:
        (void)trace_text(*fonts.label_font().value(), shape.at, shape.text,
                         [&](int row, int column, std::uint8_t value) {
                           // trace_text() is given no bounds, unlike the segment and circle
                           // tracers, so the clipping to the band happens here.
                           if (row >= band_.top && row < band_.top + band_.height && column >= 0 &&
                               column < band_.width) {
                             add(column, row, cover_of_glyph(value));
                           }
                         });
        break;
    }
  }
  void rims(int row, int begin, int end, const std::uint16_t* cover) override {
    for (int column = begin; column < end; ++column) {
      add(column, row, cover[column - begin]);
    }
  }
  void run(int row, int begin, int end) override {
    for (int column = begin; column < end; ++column) add(column, row, kWholeCover);
  }

 private:
  void add(int column, int row, std::uint32_t cover) {
    if (cover > 0) touches_.push_back({column, row, cover, colour_});
  }

  RowBand band_;
  std::vector<Touch>& touches_;
  Rgb colour_{};
};

// Deepens each pixel an edge covers by what that edge gives it.
class EdgeTracer final : public SegmentSink {
 public:
  EdgeTracer(const RowBand& band, std::vector<std::uint32_t>& depths)
      : band_(band), depths_(depths) {}
  void rims(int row, int begin, int end, const std::uint16_t* cover) override {
    for (int column = begin; column < end; ++column) {
      std::uint32_t& depth = at(row, column);
      // Depths add up and stop at kOpaqueDepth, which a whole run sets at once, so the order in
      // which edges are traced does not change the result.
      depth = std::min(kOpaqueDepth, depth + edge_depth(cover[column - begin]));
    }
  }
  void run(int row, int begin, int end) override {
    for (int column = begin; column < end; ++column) at(row, column) = kOpaqueDepth;
  }

 private:
  std::uint32_t& at(int row, int column) {
    // Rows are stored one after another from the band's top: with a width of 800 and a top of 100,
    // row 102, column 5 is element 2 * 800 + 5 = 1605.
    return depths_[static_cast<std::size_t>(row - band_.top) *
                       static_cast<std::size_t>(band_.width) +
                   static_cast<std::size_t>(column)];
  }
  RowBand band_;
  std::vector<std::uint32_t>& depths_;
};

// Keeps edges apart from the other shapes because the two are combined differently: edges by
// adding depths, the rest by covering one another in list order.
class Shapes {
 public:
  // An edge, in the layer under everything else.
  void edge(Pixel from, Pixel to) { edges_.emplace_back(from, to); }
  void segment(Pixel from, Pixel to, double width, Rgb colour) {
    list_.push_back({Shape::Kind::kSegment, from, to, width, colour, {}});
  }

  // A disc of radius 30, then the id in bold over it, its text box 10 pixels left of and above
  // the centre; the label is listed as far as it can be drawn.
  Status marker(PictureFonts& fonts, const Node& node, Pixel at, Rgb colour) {
    // Listed before the font is asked for, so that without a font the first node still gets its
    // disc, only without a label.
    list_.push_back({Shape::Kind::kDisc, at, {}, 0, colour, {}});
    auto font = fonts.label_font();
    if (!font) return font.error();
    const Pixel anchor{at.column - 10, at.row - 10};
    const std::string text = std::to_string(node.id);
    list_.push_back({Shape::Kind::kText, anchor, {}, 0, kLabel, text});
    // Walks the glyphs without drawing, just to learn whether one of them fails. The label is
    // already listed by then, so the glyphs before a failure still appear.
    return trace_text(*font.value(), anchor, text, [](int, int, std::uint8_t) {});
  }

  // The edges, each pixel deepened by every connection one by one, then every other shape from
  // the last to the first, each pixel taking what each shape gives it, over them.
  void compose(Canvas& canvas, Rgb background, PictureFonts& fonts) const {
    canvas.fill(background);
    const RowBand band{canvas.width(), canvas.top(), canvas.height()};
    std::vector<std::uint32_t> depths(static_cast<std::size_t>(band.width) *
                                      static_cast<std::size_t>(band.height));
    EdgeTracer edge_tracer(band, depths);
    for (auto [from, to] : edges_) {
      // Puts the two ends in one fixed order, so that a connection listed in both directions is
      // traced the same way both times.
      if (!comes_first(from, to)) std::swap(from, to);
      trace_segment(band, from, to, 4, edge_tracer);
    }
    const EdgeShades shades(background, kEdge);
    for (int row = band.top; row < band.top + band.height; ++row) {
      for (int column = 0; column < band.width; ++column) {
        const std::uint32_t depth =
            depths[static_cast<std::size_t>(row - band.top) * static_cast<std::size_t>(band.width) +
                   static_cast<std::size_t>(column)];
        if (depth == 0) continue;
        const Rgb shade = shades.at(depth);
        std::uint8_t* pixel = canvas.row_pixels(row) + static_cast<std::size_t>(column) * 3;
        pixel[0] = shade.r;
        pixel[1] = shade.g;
        pixel[2] = shade.b;
      }
    }
    Compositor compositor(band.width, band.height);
    compositor.start(band.top, band.height);
    compositor.reach(band.top, band.top + band.height, 0, band.width);
    std::vector<Touch> touches;
    // The compositor takes the topmost shape first, hence the reverse order here and, within a
    // shape, for its pixels.
    for (auto shape = list_.rbegin(); shape != list_.rend(); ++shape) {
      touches.clear();
      Tracer(band, touches).trace(fonts, *shape);
      // A label's later glyphs come first.
      for (auto touch = touches.rbegin(); touch != touches.rend(); ++touch) {
        compositor.add(touch->column, touch->row, touch->cover, touch->colour);
      }
    }
    compositor.finish(canvas, background);
  }

 private:
  std::vector<std::pair<Pixel, Pixel>> edges_;
  std::vector<Shape> list_;
};

// The order of the list is the order of the drawing: edges, a marker for each placed node, then
// for each loop its segments and its markers. Returns at the first marker that fails, leaving the
// shapes listed so far in place.
Status list_shapes(Shapes& shapes, PictureFonts& fonts, const NodeList& nodes,
                   const Positions& positions, std::span<const std::uint64_t> path,
                   std::span<const LoopWindow> good_loops) {
  const auto pixel = [&](std::uint64_t id, Pixel& at) {
    const Position* found = positions.find(id);
    // An identifier without a position is skipped by the callers, together with any edge or
    // segment that would touch it.
    if (found == nullptr) return false;
    at = to_pixel(*found);
    return true;
  };
  Pixel from{}, to{};
  for (const Node node : nodes) {
    if (!pixel(node.id, from)) continue;
    for (const std::uint64_t next : node.connections) {
      if (pixel(next, to)) shapes.edge(from, to);
    }
  }
  for (const Node node : nodes) {
    if (!pixel(node.id, from)) continue;
    if (Status drawn = shapes.marker(fonts, node, from, kEdge); !drawn) return drawn;
  }
  for (const LoopWindow& window : good_loops) {
    const LoopWalk loop(path, window);
    // The walk repeats its first identifier at the end, so 1, 2, 3, 1 gives three segments, the
    // closing one included.
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
      if (pixel(loop[i], from) && pixel(loop[i + 1], to)) shapes.segment(from, to, 5, kLoop);
    }
    for (const Node node : nodes) {
      // Markers follow the order of the node list, not of the loop, and a node gets one per loop
      // that holds it.
      const auto ids = loop.open();
      if (std::find(ids.begin(), ids.end(), node.id) == ids.end() || !pixel(node.id, from)) {
        continue;
      }
      if (Status drawn = shapes.marker(fonts, node, from, kLoop); !drawn) return drawn;
    }
  }
  return {};
}

// The smallest box holding both.
PixelBox unite(const PixelBox& a, const PixelBox& b) {
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

}  // namespace

// Adding 0.5 before the cast rounds to the nearest value: from 72 to 217 at half coverage is 72 +
// 72.5 + 0.5 = 145. Coverage must lie between 0 and 1 for the result to fit a byte.
std::uint8_t mix(std::uint8_t old, std::uint8_t target, float coverage) {
  const float value = static_cast<float>(old) +
                      (static_cast<float>(target) - static_cast<float>(old)) * coverage + 0.5f;
  return static_cast<std::uint8_t>(static_cast<int>(value));
}

void blend(Canvas& canvas, int column, int row, Rgb colour, float coverage) {
  if (column < 0 || column >= canvas.width() || row < canvas.top() ||
      static_cast<long long>(row) - canvas.top() >= canvas.height()) {
    return;
  }
  if (!(coverage > 0.0f)) return;  // also rejects NaN
  std::uint8_t* p = canvas.row_pixels(row) + static_cast<std::size_t>(column) * 3;
  // Also catches coverage above 1, which mix() would carry past the target colour.
  if (coverage >= 1.0f) {
    p[0] = colour.r;
    p[1] = colour.g;
    p[2] = colour.b;
    return;
  }
  p[0] = mix(p[0], colour.r, coverage);
  p[1] = mix(p[1], colour.g, coverage);
  p[2] = mix(p[2], colour.b, coverage);
}

void draw_segment(Canvas& canvas, Pixel from, Pixel to, double width, Rgb colour) {
  struct Painter final : SegmentSink {
    Painter(Canvas& target, Rgb shade) : canvas(target), colour(shade) {}
    void rims(int row, int begin, int end, const std::uint16_t* cover) override {
      for (int column = begin; column < end; ++column) {
        // Blends onto whatever the canvas holds, so segments drawn one after another build up,
        // unlike the edges of the composed drawing, which add depths first.
        blend(canvas, column, row, colour, static_cast<float>(cover[column - begin]) / kWholeCover);
      }
    }
    void run(int row, int begin, int end) override {
      for (int column = begin; column < end; ++column) blend(canvas, column, row, colour, 1.0f);
    }
    Canvas& canvas;
    Rgb colour;
  };
  Painter painter(canvas, colour);
  trace_segment(RowBand{canvas.width(), canvas.top(), canvas.height()}, from, to, width, painter);
}

void trace_circle(const RowBand& bounds, Pixel centre, double radius,
                  const std::function<void(int row, int column, double coverage)>& visit) {
  if (!(radius > 0)) return;
  const double cx = centre.column + 0.5;
  const double cy = centre.row + 0.5;
  // Every pixel of the disc's bounding square that lies inside the band, asked one by one.
  const double top = std::max<double>(bounds.top, std::floor(cy - radius));
  const double end =
      std::min<double>(static_cast<double>(bounds.top) + bounds.height, std::ceil(cy + radius));
  // The half added to the centre puts it in the middle of its pixel: for column 100 and radius 30,
  // the square runs from floor(70.5) = 70 up to but not including ceil(130.5) = 131.
  const double left = std::max<double>(0, std::floor(cx - radius));
  const double right = std::min<double>(bounds.width, std::ceil(cx + radius));
  for (double y = top; y < end; ++y) {
    for (double x = left; x < right; ++x) {
      const double coverage = disc_pixel_coverage(x - cx, y - cy, radius);
      if (coverage > 0) visit(static_cast<int>(y), static_cast<int>(x), coverage);
    }
  }
}

void fill_circle(Canvas& canvas, Pixel centre, double radius, Rgb colour) {
  trace_circle({canvas.width(), canvas.top(), canvas.height()}, centre, radius,
               [&](int row, int column, double coverage) {
                 // Goes through cover_of_area() rather than using the fraction directly, so the
                 // coverage has the same steps as in Tracer.
                 blend(canvas, column, row, colour,
                       static_cast<float>(cover_of_area(coverage)) / kWholeCover);
               });
}

void draw_disc(Canvas& canvas, const Disc& disc, Pixel centre, Rgb colour) {
  disc.for_each_row(centre, canvas.top(), static_cast<long long>(canvas.top()) + canvas.height(),
                    [&](int row, int first, const std::uint16_t* cover, int count) {
                      for (int i = 0; i < count; ++i) {
                        const long long column = static_cast<long long>(first) + i;
                        // The rows were limited by the call, but the columns were not, so a disc
                        // that hangs over the left or right side is cut here.
                        if (column >= 0 && column < canvas.width()) {
                          blend(canvas, static_cast<int>(column), row, colour,
                                static_cast<float>(cover[i]) / kWholeCover);
                        }
                      }
                    });
}

Status trace_text(Font& font, Pixel anchor, std::string_view text,
                  const std::function<void(int row, int column, std::uint8_t coverage)>& visit) {
  return place_glyphs(font, anchor, text, [&](const PlacedGlyph& glyph) {
    for (long long row = glyph.ink.top; row < glyph.ink.bottom; ++row) {
      for (long long column = glyph.ink.left; column < glyph.ink.right; ++column) {
        // The index counts from the image's own corner, not from the ink box: with a width of 12,
        // a pixel 2 rows down and 5 columns in is element 2 * 12 + 5 = 29.
        const std::uint8_t value = glyph.image->coverage[static_cast<std::size_t>(
            (row - glyph.top) * glyph.image->width + (column - glyph.left))];
        if (value != 0) visit(static_cast<int>(row), static_cast<int>(column), value);
      }
    }
  });
}

Result<std::optional<PixelBox>> text_footprint(Font& font, Pixel anchor, std::string_view text) {
  std::optional<PixelBox> footprint;
  Status walked = place_glyphs(font, anchor, text, [&](const PlacedGlyph& glyph) {
    // The first glyph sets the box and later ones widen it. Text that places no glyph gives an
    // empty optional, and a failure discards the box gathered so far.
    footprint = footprint ? unite(*footprint, glyph.ink) : glyph.ink;
  });
  if (!walked) return walked.error();
  return footprint;
}

Status draw_graph_plain(Canvas& canvas, Rgb background, PictureFonts& fonts, const NodeList& nodes,
                        const Positions& positions, std::span<const std::uint64_t> path,
                        std::span<const LoopWindow> good_loops) {
  Shapes shapes;
  const Status listed = list_shapes(shapes, fonts, nodes, positions, path, good_loops);
  // Runs even when listing failed, so the canvas shows the picture as far as it got; the failure
  // is returned afterwards.
  shapes.compose(canvas, background, fonts);
  return listed;
}

}  // namespace loopcheck::testing_support
