#include "picture/graph_area.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "picture/picture_constants.hpp"
#include "tests/font_faults.hpp"
#include "tests/graph_area_drawn.hpp"
#include "tests/loop_windows.hpp"
#include "tests/node_lines.hpp"
#include "tests/plain_picture.hpp"
#include "tests/worked_example.hpp"

namespace loopcheck {
namespace {

using testing_support::draw_graph_area;
using testing_support::kBackground;
using testing_support::kEdge;
using testing_support::kLabel;
using testing_support::kLoop;
using testing_support::kSide;
using testing_support::node_list;
using testing_support::NodeLine;

// Far off the chart, the pixel's numbers stop at the ends of 16 bits.
TEST(ToPixel, MapsChartUnitsOntoThePlottingArea) {
  const struct {
    Position position;
    int column, row;
  } cases[] = {
      {{0, 0}, 10, 789},      {{800, 800}, 789, 10},       {{400, 400}, 399, 400},
      {{700, 400}, 691, 400}, {{100, 400}, 107, 400},      {{400, 700}, 399, 108},
      {{400, 100}, 399, 692}, {{1e9, -1e9}, 32767, 32767}, {{-1e9, 1e9}, -32768, -32768},
  };
  for (const auto& c : cases) {
    const Pixel pixel = to_pixel(c.position);
    EXPECT_EQ(pixel.column, c.column) << c.position.x << ", " << c.position.y;
    EXPECT_EQ(pixel.row, c.row) << c.position.x << ", " << c.position.y;
  }
}

TEST(PictureHeight, GrowsByFortyRowsPerReportLine) {
  const struct {
    std::uint64_t lines;
    std::uint32_t height;
  } cases[] = {{1, 940}, {2, 980}, {4, 1060}, {53'687'068, 2'147'483'620}};
  for (const auto& c : cases) {
    const auto height = picture_height(c.lines);
    ASSERT_TRUE(height.ok());
    EXPECT_EQ(height.value(), c.height) << c.lines;
  }
  // One line more and the picture is taller than PNG's 2,147,483,647 rows.
  const auto too_tall = picture_height(53'687'069);
  ASSERT_FALSE(too_tall.ok());
  EXPECT_NE(too_tall.error().message.find("image encoding"), std::string::npos);
}

// The graph area as drawn for `nodes` and `loops`, or a failed test when no font is usable.
struct Drawn {
  Canvas canvas{kSide, 0, kSide, kBackground};
  Status status;
};

Drawn draw(const std::vector<NodeLine>& lines, const std::vector<Loop>& loops) {
  const NodeList nodes = node_list(lines);
  Drawn drawn;
  PictureFonts fonts;
  ThreadPool pool(1);
  const testing_support::LoopsAsWindows walks(loops);
  drawn.status = draw_graph_area(pool, drawn.canvas, kBackground, fonts, nodes,
                                 layout_circle(nodes), walks.path, walks.windows);
  return drawn;
}

bool same_rows(const Canvas& a, const Canvas& b, int top, int bottom) {
  for (int row = top; row < bottom; ++row) {
    if (!std::equal(a.row_data(row), a.row_data(row) + kSide * 3, b.row_data(row))) {
      ADD_FAILURE() << "row " << row;
      return false;
    }
  }
  return true;
}

bool is_bright(Rgb colour) { return colour.r > 200 && colour.g > 200 && colour.b > 200; }

// Whether any pixel of the label box of the marker at `centre` shows label-coloured ink.
bool has_label_ink(const Canvas& canvas, Pixel centre) {
  for (int row = centre.row - 17; row < centre.row + 23; ++row) {
    for (int column = centre.column - 10; column < centre.column + 30; ++column) {
      if (is_bright(canvas.pixel(column, row))) return true;
    }
  }
  return false;
}

TEST(DrawGraph, DrawsEdgesUnderLabelledMarkers) {
  // Nodes 1 and 2 name each other: the same edge twice, between pixels (691, 400) and (107, 400).
  const Drawn drawn = draw({{1, {2}}, {2, {1}}}, {});
  ASSERT_TRUE(drawn.status.ok()) << drawn.status.error().message;
  const Canvas& canvas = drawn.canvas;

  EXPECT_EQ(canvas.pixel(399, 400), kEdge);  // the middle of the edge
  EXPECT_EQ(canvas.pixel(399, 396), kBackground);
  EXPECT_EQ(canvas.pixel(5, 5), kBackground);
  for (const Pixel centre : {Pixel{691, 400}, Pixel{107, 400}}) {
    // Inside the circle, outside the label box.
    EXPECT_EQ(canvas.pixel(centre.column - 20, centre.row - 5), kEdge);
    EXPECT_EQ(canvas.pixel(centre.column, centre.row + 27), kEdge);
    EXPECT_EQ(canvas.pixel(centre.column, centre.row + 31), kBackground);
    EXPECT_TRUE(has_label_ink(canvas, centre));
  }
}

// A lone node's marker is centred on pixel (691, 400), the middle of that pixel: its disc of
// radius 30 fills the pixels whose every corner lies within 30 of the centre, blends those it
// crosses and leaves the rest alone. Left of and below the centre no label ink falls.
TEST(DrawGraph, AMarkersDiscReachesThirtyPixelsFromItsCentre) {
  const Drawn drawn = draw({{1, {}}}, {});
  ASSERT_TRUE(drawn.status.ok());
  const Canvas& canvas = drawn.canvas;
  const auto blended = [](Rgb colour) { return !(colour == kEdge) && !(colour == kBackground); };
  EXPECT_EQ(canvas.pixel(691 - 29, 400), kEdge);  // 29 from the centre
  EXPECT_TRUE(blended(canvas.pixel(691 - 30, 400)));
  EXPECT_EQ(canvas.pixel(691 - 31, 400), kBackground);
  EXPECT_EQ(canvas.pixel(691, 400 + 29), kEdge);
  EXPECT_TRUE(blended(canvas.pixel(691, 400 + 30)));
  EXPECT_EQ(canvas.pixel(691, 400 + 31), kBackground);
  // On the diagonal: the farthest corner of the pixel 20 across and 20 down lies 29 from the
  // centre; the nearest corner of the one 22 across and down lies over 30 from it.
  EXPECT_EQ(canvas.pixel(691 - 20, 400 + 20), kEdge);
  EXPECT_EQ(canvas.pixel(691 - 22, 400 + 22), kBackground);
}

TEST(DrawGraph, SkipsConnectionsWithoutAPlaceAndToItself) {
  const Drawn lone = draw({{1, {1, 99}}}, {});
  ASSERT_TRUE(lone.status.ok());
  const Drawn bare = draw({{1, {}}}, {});
  ASSERT_TRUE(bare.status.ok());
  for (int row = 0; row < kSide; ++row) {
    for (int column = 0; column < kSide; ++column) {
      ASSERT_EQ(lone.canvas.pixel(column, row), bare.canvas.pixel(column, row))
          << column << ", " << row;
    }
  }
}

TEST(DrawGraph, PaintsGoodLoopsOverTheEdges) {
  // Four nodes: 1 right (691, 400), 2 top (399, 108), 3 left (107, 400), 4 bottom (399, 692).
  const std::vector<NodeLine> nodes = {{1, {2, 3}}, {2, {3}}, {3, {1}}, {4, {1}}};
  const Drawn drawn = draw(nodes, {{1, 2, 3, 1}});
  ASSERT_TRUE(drawn.status.ok());
  const Canvas& canvas = drawn.canvas;

  EXPECT_EQ(canvas.pixel(399, 400), kLoop);  // the loop's 3 -> 1 over the edge 1 -> 3
  EXPECT_EQ(canvas.pixel(545, 254), kLoop);  // the middle of 1 -> 2
  EXPECT_EQ(canvas.pixel(691 - 20, 395), kLoop);
  EXPECT_EQ(canvas.pixel(399 - 20, 113), kLoop);
  EXPECT_EQ(canvas.pixel(399 - 20, 687), kEdge);  // node 4 is not in the loop
  // The edge 4 -> 1 stays in the edge colour away from the markers.
  EXPECT_EQ(canvas.pixel(545, 546), kEdge);
  EXPECT_TRUE(has_label_ink(canvas, {691, 400}));
}

TEST(DrawGraph, DrawsEachLoopWholeBeforeTheNext) {
  // With 24 nodes, the segment from node 1 to node 3 runs across the marker of node 2. Drawn
  // after the loop through node 2, it covers part of that marker's label; drawn before, not.
  std::vector<NodeLine> nodes;
  for (std::uint64_t id = 1; id <= 24; ++id) nodes.push_back({id, {}});
  const std::vector<Loop> through_2 = {{2, 1, 2}};
  const std::vector<Loop> past_2 = {{1, 3, 1}};
  const Drawn later = draw(nodes, {through_2[0], past_2[0]});
  const Drawn earlier = draw(nodes, {past_2[0], through_2[0]});
  ASSERT_TRUE(later.status.ok());
  ASSERT_TRUE(earlier.status.ok());

  const NodeList list = node_list(nodes);
  const Pixel node_2 = to_pixel(*layout_circle(list).find(2));
  int covered = 0;
  for (int row = node_2.row - 30; row <= node_2.row + 30; ++row) {
    for (int column = node_2.column - 30; column <= node_2.column + 30; ++column) {
      if (is_bright(earlier.canvas.pixel(column, row)) &&
          later.canvas.pixel(column, row) == kLoop) {
        ++covered;
      }
    }
  }
  EXPECT_GT(covered, 0);
}

// The graph area must be the one the plain drawing gives, whether it is composed on one thread or
// on several, with its edges drawn first or last, whole or as a canvas of a few rows (as bands of
// the picture are), the edges of which fall inside the bands and tiles the composing works in.
// Where `place_at` is given, it moves the places the circle gives.
void expect_drawn_afresh(const std::vector<NodeLine>& lines, const std::vector<Loop>& loops,
                         const std::function<void(const NodeList&, Positions&)>& place_at = {}) {
  const NodeList nodes = node_list(lines);
  const testing_support::LoopsAsWindows walks(loops);
  Positions positions = layout_circle(nodes);
  if (place_at) place_at(nodes, positions);
  Canvas fresh(kSide, 0, kSide, kBackground);
  PictureFonts fonts;
  const Status plain = testing_support::draw_graph_plain(fresh, kBackground, fonts, nodes,
                                                         positions, walks.path, walks.windows);
  // On one thread or as jobs on several, the edges first or each band's last.
  const struct {
    unsigned threads;
    std::size_t shared_drawing;
  } schedules[] = {{1, ~0u}, {4, ~0u}, {4, 0}};
  for (const auto [threads, shared_drawing] : schedules) {
    SCOPED_TRACE(std::to_string(threads) + " threads, " +
                 (shared_drawing == 0 ? "edges last" : "edges first"));
    ThreadPool pool(threads);
    Canvas whole(kSide, 0, kSide, kBackground);
    const Status drawn = draw_graph_area(pool, whole, kBackground, fonts, nodes, positions,
                                         walks.path, walks.windows, shared_drawing);
    ASSERT_EQ(drawn.ok(), plain.ok());
    if (!drawn.ok()) {
      EXPECT_EQ(drawn.error().message, plain.error().message);
    }
    ASSERT_TRUE(same_rows(fresh, whole, 0, kSide));
    if (shared_drawing == 0) continue;
    const int band_edges[] = {0, 333, 400, 401, kSide};
    for (std::size_t band = 0; band + 1 < std::size(band_edges); ++band) {
      const int top = band_edges[band];
      const int bottom = band_edges[band + 1];
      SCOPED_TRACE("band from row " + std::to_string(top));
      Canvas part(kSide, top, bottom - top, kBackground);
      ASSERT_EQ(draw_graph_area(pool, part, kBackground, fonts, nodes, positions, walks.path,
                                walks.windows, band % 2 == 0 ? 0u : ~0u)
                    .ok(),
                plain.ok());
      ASSERT_TRUE(same_rows(fresh, part, top, bottom));
    }
  }
}

// Loops as a complete graph gives them: windows that grow by one marker at the end, one start
// after another, over sixty nodes whose markers and labels overlap their neighbours'; then
// segments that come back between markers that cover them whole, in part or not at all. Two
// identifiers have a second record late in the list, which draws a marker of its own out of the
// loop's order.
TEST(DrawGraph, DenseLoopsLookAsIfDrawnAfresh) {
  std::vector<NodeLine> nodes;
  for (std::uint64_t id = 1; id <= 60; ++id) {
    nodes.push_back({id * 7, {(id % 60 + 1) * 7, (id + 30) % 60 * 7 + 7}});
  }
  nodes.push_back({4 * 7, {}});
  nodes.push_back({40 * 7, {7}});
  std::vector<Loop> loops;
  for (std::size_t first = 0; first < 3; ++first) {
    for (std::size_t last = first + 2; last < nodes.size(); ++last) {
      Loop loop;
      for (std::size_t i = first; i <= last; ++i) loop.push_back(nodes[i].id);
      loop.push_back(nodes[first].id);
      loops.push_back(loop);
    }
  }
  // Segments seen again and again, across the circle and between neighbours, between markers
  // that cover them whole, in part, or not at all.
  for (int round = 0; round < 4; ++round) {
    loops.push_back({nodes[0].id, nodes[30].id, nodes[0].id});
    loops.push_back({nodes[10].id, nodes[11].id, nodes[13].id, nodes[10].id});
  }
  expect_drawn_afresh(nodes, loops);
}

// Loops that share no marker with the loop before: six hundred chords that cross one another,
// each in four loops, then segments between neighbours, hidden by their markers, each in four
// loops too.
TEST(DrawGraph, LoopsThatChangeEveryMarkerLookAsIfDrawnAfresh) {
  constexpr std::uint64_t kNodes = 100;
  std::vector<NodeLine> nodes;
  for (std::uint64_t id = 1; id <= kNodes; ++id) nodes.push_back({id, {}});
  std::vector<Loop> loops;
  const auto add_rounds = [&](std::uint64_t step) {
    for (int round = 0; round < 4; ++round) {
      for (std::uint64_t id = 1; id <= kNodes; ++id) {
        loops.push_back({id, (id - 1 + step) % kNodes + 1, id});
      }
    }
  };
  for (const std::uint64_t step : {40, 41, 42, 1}) add_rounds(step);
  expect_drawn_afresh(nodes, loops);
}

// Connections repeated thousands of times over, in a row, in turns, with a connection to itself
// between them, both ways and from records repeated, and a loop that goes back and forth over the
// same segment: the same as drawing each of them.
TEST(DrawGraph, RepeatedShapesLookAsIfEachWereDrawn) {
  std::vector<NodeLine> nodes = {{1, {}}, {2, {1}}, {3, {1, 1, 2}}, {4, {}}, {5, {}}};
  for (int i = 0; i < 3000; ++i) nodes[0].connections.push_back(2);
  for (int i = 0; i < 500; ++i) {
    nodes[3].connections.push_back(1);
    nodes[3].connections.push_back(3);
    nodes[4].connections.push_back(4);
    nodes[4].connections.push_back(5);
  }
  for (int i = 0; i < 300; ++i) {
    nodes.push_back({4, {5}});
    nodes.push_back({5, {}});
  }
  std::vector<Loop> loops = {{1, 2, 1, 2, 1, 2, 1}, {3, 1, 2, 3}};
  for (int i = 0; i < 40; ++i) loops.push_back({1, 2, 1});
  expect_drawn_afresh(nodes, loops);
}

// Markers piled on a few pixels, one beside the other and astride the rows where bands meet:
// each is hidden by those over it, or shows a few pixels at its rims that take a little more
// each time, or shows its label's digits where the others' differ. They come to the piles by
// turns, or in runs whose labels start alike. Loops draw some again in their own colour over
// the same pixels.
TEST(DrawGraph, MarkersPiledOnOnePixelLookAsIfEachWereDrawn) {
  std::vector<NodeLine> nodes;
  for (int round = 0; round < 6; ++round) {
    for (std::uint64_t id = 100; id < 160; ++id) nodes.push_back({id, {}});
  }
  nodes.push_back({1234567, {}});
  const std::vector<Loop> loops = {{104, 108, 104}, {112, 104, 108, 112}, {104, 108, 104}};
  // A pile across a band edge, one a pixel beside it, one a pixel lower, and one at the left
  // edge of the picture, whose label's first digit starts left of it.
  const Position piles[] = {{399.5, 399.5}, {400.6, 399.5}, {400.6, 398.4}, {-6, 100}};
  for (const std::uint64_t run : {1, 8}) {
    SCOPED_TRACE(run);
    expect_drawn_afresh(nodes, loops, [&](const NodeList& list, Positions& positions) {
      for (std::uint32_t place = 0; place < positions.size(); ++place) {
        positions[place] = piles[list[place].id / run % std::size(piles)];
      }
    });
  }
}

// Connections between places that share their pixels are one segment, drawn as often as they
// come; a pile a pixel to the side of another is a segment of its own. Ninety places in four
// piles, each connected to places of every pile and of its own, both ways.
TEST(DrawGraph, ConnectionsBetweenPlacesOnTheSamePixelsLookAsIfEachWereDrawn) {
  std::vector<NodeLine> nodes;
  for (std::uint64_t id = 0; id < 90; ++id) {
    nodes.push_back({id, {(id + 1) % 90, (id + 31) % 90, (id + 62) % 90, (id + 4) % 90}});
  }
  const Position piles[] = {{150, 650}, {650, 150}, {651.1, 150}, {400, 700}};
  expect_drawn_afresh(nodes, {{0, 1, 2, 0}}, [&](const NodeList& list, Positions& positions) {
    for (std::uint32_t place = 0; place < positions.size(); ++place) {
      positions[place] = piles[list[place].id % std::size(piles)];
    }
  });
}

// Loops of a complete graph of 50 nodes, walked 1 to 50: enough to compose the area as jobs on
// other threads, which must give what one thread gives.
TEST(DrawGraphArea, TheBandsJobsDrawWhatOneThreadDraws) {
  std::vector<NodeLine> nodes;
  std::vector<std::uint64_t> path;
  for (std::uint64_t id = 1; id <= 50; ++id) {
    NodeLine& node = nodes.emplace_back(NodeLine{id, {}});
    for (std::uint64_t next = 1; next <= 50; ++next) {
      if (next != id) node.connections.push_back(next);
    }
    path.push_back(id);
  }
  std::vector<LoopWindow> windows;
  for (std::size_t start = 0; start < path.size(); ++start) {
    for (std::size_t length = 3; start + length <= path.size(); ++length) {
      windows.push_back({start, length});
    }
  }
  const NodeList list = node_list(nodes);
  const Positions positions = layout_circle(list);
  Canvas alone(kSide, 0, kSide, kBackground);
  {
    ThreadPool pool(1);
    PictureFonts fonts;
    ASSERT_TRUE(
        draw_graph_area(pool, alone, kBackground, fonts, list, positions, path, windows).ok());
  }
  for (const unsigned threads : {2u, 5u}) {
    SCOPED_TRACE(threads);
    ThreadPool pool(threads);
    PictureFonts fonts;
    Canvas shared(kSide, 0, kSide, kBackground);
    ASSERT_TRUE(
        draw_graph_area(pool, shared, kBackground, fonts, list, positions, path, windows).ok());
    ASSERT_TRUE(same_rows(alone, shared, 0, kSide));
  }
}

// A label that cannot be drawn stops the drawing where it is first needed: every edge, the
// markers before it, its disc and the digits before the one that fails, and nothing after.
TEST(DrawGraph, ALabelThatCannotBeDrawnStopsTheDrawingThere) {
  const std::string bold = testing_support::open_font("sans-serif", 700, 40).file();
  const std::vector<NodeLine> nodes = {{1, {2}}, {2, {13}}, {13, {1, 4}}, {4, {1}}};
  const std::vector<Loop> loops = {{1, 2, 13, 1}};
  const NodeList list = node_list(nodes);
  const Positions positions = layout_circle(list);
  struct Case {
    bool with_font;
    const char* error;
  } cases[] = {{true, "cannot render U+0033"}, {false, "font"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    testing_support::FontconfigSandbox sandbox(c.with_font);
    if (c.with_font) testing_support::break_glyph(sandbox.add_font(bold), '3');
    expect_drawn_afresh(nodes, loops);
    const Drawn drawn = draw(nodes, loops);
    ASSERT_FALSE(drawn.status.ok());
    EXPECT_NE(drawn.status.error().message.find(c.error), std::string::npos);
    // The loop is not drawn, nor the marker after the failing one; the first disc is.
    EXPECT_EQ(drawn.canvas.pixel(545, 254), kEdge);
    const Pixel first = to_pixel(*positions.find(1));
    EXPECT_EQ(drawn.canvas.pixel(first.column - 20, first.row + 5), kEdge);
    const Pixel last = to_pixel(*positions.find(4));
    int background = 0;
    for (const Pixel d : {Pixel{-20, 0}, Pixel{20, 0}, Pixel{0, -20}, Pixel{0, 20}}) {
      background += drawn.canvas.pixel(last.column + d.column, last.row + d.row) == kBackground;
    }
    EXPECT_GE(background, 2);
  }
}

TEST(DrawGraph, ALongLabelIsCutAtTheCanvasEdgeNotBefore) {
  const Drawn drawn = draw({{18446744073709551615u, {}}}, {});
  ASSERT_TRUE(drawn.status.ok());
  bool ink_near_edge = false;
  for (int row = 383; row < 423; ++row) {
    for (int column = 790; column < kSide; ++column) {
      ink_near_edge = ink_near_edge || is_bright(drawn.canvas.pixel(column, row));
    }
  }
  EXPECT_TRUE(ink_near_edge);
}

}  // namespace
}  // namespace loopcheck
