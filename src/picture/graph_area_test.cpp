#include "picture/graph_area.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/loop_windows.hpp"
#include "tests/plain_picture.hpp"
#include "tests/worked_example.hpp"

namespace loopcheck {
namespace {

using testing_support::kBackground;
using testing_support::kEdge;
using testing_support::kLabel;
using testing_support::kLoop;
using testing_support::kSide;

TEST(ToPixel, MapsChartUnitsOntoThePlottingArea) {
  const struct {
    Position position;
    int column, row;
  } cases[] = {
      {{0, 0}, 10, 789},      {{800, 800}, 789, 10},  {{400, 400}, 399, 400},
      {{700, 400}, 691, 400}, {{100, 400}, 107, 400}, {{400, 700}, 399, 108},
      {{400, 100}, 399, 692},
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

Drawn draw(const std::vector<Node>& nodes, const std::vector<Loop>& loops,
           std::size_t plain_marker_draws = kPlainMarkerDraws) {
  Drawn drawn;
  PictureFonts fonts;
  const testing_support::LoopsAsWindows walks(loops);
  drawn.status = draw_graph(drawn.canvas, fonts, nodes, layout_circle(nodes), walks.path,
                            walks.windows, plain_marker_draws);
  return drawn;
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
  const std::vector<Node> nodes = {{1, {2, 3}}, {2, {3}}, {3, {1}}, {4, {1}}};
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
  std::vector<Node> nodes;
  for (std::uint64_t id = 1; id <= 24; ++id) nodes.push_back({id, {}});
  const std::vector<Loop> through_2 = {{2, 1, 2}};
  const std::vector<Loop> past_2 = {{1, 3, 1}};
  const Drawn later = draw(nodes, {through_2[0], past_2[0]});
  const Drawn earlier = draw(nodes, {past_2[0], through_2[0]});
  ASSERT_TRUE(later.status.ok());
  ASSERT_TRUE(earlier.status.ok());

  const Pixel node_2 = to_pixel(layout_circle(nodes).at(2));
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

// The graph area drawn by draw_graph must be the one the plain drawing gives, whether the loops
// are drawn from what changes from the first one on, from the default point on, or never, and
// whether it is drawn whole or in bands of rows (as threads draw it), bands whose edges fall
// inside the tiles the drawing keeps.
void expect_drawn_afresh(const std::vector<Node>& nodes, const std::vector<Loop>& loops) {
  Canvas fresh(kSide, 0, kSide, {38, 38, 36});
  PictureFonts fonts;
  const testing_support::LoopsAsWindows walks(loops);
  ASSERT_TRUE(testing_support::draw_graph_plain(fresh, fonts, nodes, layout_circle(nodes),
                                                walks.path, walks.windows)
                  .ok());
  for (const std::size_t plain_marker_draws :
       {std::size_t{0}, kPlainMarkerDraws, ~std::size_t{0}}) {
    SCOPED_TRACE(plain_marker_draws);
    const Drawn drawn = draw(nodes, loops, plain_marker_draws);
    ASSERT_TRUE(drawn.status.ok());
    for (int row = 0; row < kSide; ++row) {
      ASSERT_TRUE(std::equal(fresh.row_data(row), fresh.row_data(row) + kSide * 3,
                             drawn.canvas.row_data(row)))
          << "row " << row;
    }
    const int band_edges[] = {0, 333, 400, 401, kSide};
    for (std::size_t band = 0; band + 1 < std::size(band_edges); ++band) {
      const int top = band_edges[band];
      const int bottom = band_edges[band + 1];
      Canvas part(kSide, top, bottom - top, {38, 38, 36});
      ASSERT_TRUE(draw_graph(part, fonts, nodes, layout_circle(nodes), walks.path, walks.windows,
                             plain_marker_draws)
                      .ok());
      for (int row = top; row < bottom; ++row) {
        ASSERT_TRUE(
            std::equal(fresh.row_data(row), fresh.row_data(row) + kSide * 3, part.row_data(row)))
            << "band from row " << top << ", row " << row;
      }
    }
  }
}

// Loops as a complete graph gives them: windows that grow by one marker at the end, one start
// after another, over sixty nodes whose markers and labels overlap their neighbours'; then
// segments that come back between markers that cover them whole, in part or not at all. Two
// identifiers have a second record late in the list, which draws a marker of its own out of the
// loop's order.
TEST(DrawGraph, DenseLoopsLookAsIfDrawnAfresh) {
  std::vector<Node> nodes;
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
  std::vector<Node> nodes;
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

// Loops of a complete graph of 50 nodes, walked 1 to 50: enough steps for the area to be drawn
// in two parts, on one thread or two, which must join into the drawing of the whole. The fonts
// are opened by whichever part asks first.
TEST(DrawGraphArea, ItsPartsJoinIntoTheDrawingOfTheWhole) {
  std::vector<Node> nodes;
  std::vector<std::uint64_t> path;
  for (std::uint64_t id = 1; id <= 50; ++id) {
    Node& node = nodes.emplace_back(Node{id, {}});
    for (std::uint64_t next = 1; next <= 50; ++next) {
      if (next != id) node.connections.push_back(next);
    }
    path.push_back(id);
  }
  std::vector<LoopWindow> windows;
  std::size_t steps = 0;
  for (std::size_t start = 0; start < path.size(); ++start) {
    for (std::size_t length = 3; start + length <= path.size(); ++length) {
      windows.push_back({start, length});
      steps += length;
    }
  }
  ASSERT_GE(steps, 16'384u);
  const Rgb background{38, 38, 36};
  Canvas whole(kSide, 0, kSide, background);
  const Positions positions = layout_circle(nodes);
  {
    PictureFonts fonts;
    ASSERT_TRUE(draw_graph(whole, fonts, nodes, positions, path, windows).ok());
  }
  for (const unsigned threads : {1u, 2u}) {
    SCOPED_TRACE(threads);
    ThreadPool pool(threads);
    PictureFonts fonts;
    Canvas parts(kSide, 0, kSide, background);
    ASSERT_TRUE(
        draw_graph_area(pool, parts, background, fonts, nodes, positions, path, windows).ok());
    for (int row = 0; row < kSide; ++row) {
      ASSERT_TRUE(
          std::equal(whole.row_data(row), whole.row_data(row) + kSide * 3, parts.row_data(row)))
          << "row " << row;
    }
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
