#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "input/graph.hpp"
#include "picture/layout.hpp"
#include "picture/raster/canvas.hpp"
#include "picture/raster/shapes.hpp"
#include "picture/text/font.hpp"
#include "search/find_loops.hpp"

namespace loopcheck::testing_support {

// A sink for trace_segment that wants every row, for tests to tell what it walks.
class SegmentSink {
 public:
  virtual void rims(int row, int begin, int end, const std::uint16_t* cover) = 0;
  virtual void run(int row, int begin, int end) = 0;
  bool wants(int /*first_row*/, int /*end_row*/, int /*first_column*/, int /*end_column*/) {
    return true;
  }
  bool wants_row(int /*row*/, int /*begin*/, int /*end*/) { return true; }

 protected:
  ~SegmentSink() = default;
};

// The shapes drawn one pixel at a time, straight into a canvas: what the faster drawing is checked
// against. Pixels outside the canvas band are dropped.

// old + (target - old) * coverage in single precision, rounded half up, for coverage in (0, 1):
// the channel Canvas::blend_bytes must give.
std::uint8_t mix(std::uint8_t old, std::uint8_t target, float coverage);
// Moves the pixel toward `colour` by `coverage` (clamped to 0..1), each channel as mix() does.
void blend(Canvas& canvas, int column, int row, Rgb colour, float coverage);
// The band trace_segment walks, in `colour`.
void draw_segment(Canvas& canvas, Pixel from, Pixel to, double width, Rgb colour);
// Calls visit(row, column, coverage) for each pixel of `bounds` that a disc of `radius` around the
// centre of `centre` covers, by disc_pixel_coverage.
void trace_circle(const RowBand& bounds, Pixel centre, double radius,
                  const std::function<void(int row, int column, double coverage)>& visit);
// The disc trace_circle walks, in `colour`.
void fill_circle(Canvas& canvas, Pixel centre, double radius, Rgb colour);
// A tabled disc, from its rows, in `colour`.
void draw_disc(Canvas& canvas, const Disc& disc, Pixel centre, Rgb colour);
// Calls visit(row, column, coverage) for every pixel draw_text would change, with the glyph's
// coverage (1 to 255) it draws it by; fails where draw_text would, after visiting what it draws.
Status trace_text(Font& font, Pixel anchor, std::string_view text,
                  const std::function<void(int row, int column, std::uint8_t coverage)>& visit);
// The pixels draw_text may change for the same text, on a canvas of any size; nothing when no
// glyph has ink. Fails where draw_text would.
Result<std::optional<PixelBox>> text_footprint(Font& font, Pixel anchor, std::string_view text);

// The graph area as the picture's contract describes it, drawn the plain way: the edges painted
// in order, one over the other, by the shape functions themselves; then the markers and loops,
// each shape traced one by one from the last to the first and composed pixel by pixel over them,
// nothing merged, skipped or cut into bands. The drawing the tool does must give the same pixels.
Status draw_graph_plain(Canvas& canvas, Rgb background, PictureFonts& fonts, const NodeList& nodes,
                        const Positions& positions, std::span<const std::uint64_t> path,
                        std::span<const LoopWindow> good_loops);

}  // namespace loopcheck::testing_support
