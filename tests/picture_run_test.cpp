// End-to-end runs that look at the picture the executable writes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "picture/raster/canvas.hpp"
#include "tests/decode_png.hpp"
#include "tests/run_loopcheck.hpp"
#include "tests/worked_example.hpp"

namespace loopcheck {
namespace {

using testing_support::kBackground;
using testing_support::kEdge;
using testing_support::kLoop;
using testing_support::kWorkedExample;
using testing_support::kWorkedExampleReport;
using testing_support::RunOptions;
using testing_support::RunOutcome;
using testing_support::TempDir;

// One faintly shaded pixel at the edge of a glyph is enough to make this false, since the colours
// are compared exactly over the full width.
bool row_is_background(const DecodedPng& png, int row) {
  for (int column = 0; column < static_cast<int>(png.width); ++column) {
    if (!(png.at(column, row) == kBackground)) return false;
  }
  return true;
}

// A configuration under which fontconfig finds no font at all.
std::vector<std::string> without_fonts(const TempDir& dir) {
  dir.write("fonts.conf", "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
  return {"FONTCONFIG_FILE=" + dir.file("fonts.conf")};
}

TEST(PictureRun, DrawsTheGraphAndTheReportLinesWhereTheyBelong) {
  TempDir dir;
  dir.write("Data.txt", kWorkedExample);
  const RunOutcome run = testing_support::run_loopcheck(dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.err;

  const std::vector<std::string> chunks = png_chunk_types(dir.file("graph.png"));
  // Stops the test here if it fails, because front() and back() need a chunk to exist.
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(chunks.front(), "IHDR");
  EXPECT_EQ(chunks.back(), "IEND");
  for (std::size_t i = 1; i + 1 < chunks.size(); ++i) EXPECT_EQ(chunks[i], "IDAT");
  const auto png = decode_png(dir.file("graph.png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 800u);
  // Each report line adds 40 rows to 900: 900 + 3 * 40 = 1020 here, and 940 in the tests with room
  // for one line.
  EXPECT_EQ(png->height, 1020u);  // three report lines

  EXPECT_EQ(png->at(0, 0), kBackground);
  EXPECT_EQ(png->at(545, 254), kLoop);  // the middle of the loop segment 1 -> 2
  // Node 1 is centred at (691, 400). This pixel is about 20.6 away, inside the radius of 30, and
  // clear of the label, which starts 10 left of the centre.
  EXPECT_EQ(png->at(691 - 20, 395), kLoop);

  // Each report line's glyphs stay within its box, 30 rows from 5 above its anchor row.
  for (int row = 800; row < 825; ++row) EXPECT_TRUE(row_is_background(*png, row)) << row;
  for (int line = 0; line < 3; ++line) {
    const int top = 825 + 40 * line;
    bool inked = false;
    for (int row = top; row < top + 30; ++row) inked = inked || !row_is_background(*png, row);
    EXPECT_TRUE(inked) << "line " << line;
    for (int row = top + 30; row < top + 40; ++row) {
      EXPECT_TRUE(row_is_background(*png, row)) << row;
    }
  }
  for (int row = 935; row < 1020; ++row) EXPECT_TRUE(row_is_background(*png, row)) << row;
}

TEST(PictureRun, WithoutLoopsThePictureHoldsOneReportLine) {
  TempDir dir;
  dir.write("Data.txt", "1:2\n2:1\n");
  const RunOutcome run = testing_support::run_loopcheck(dir.path());
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const auto png = decode_png(dir.file("graph.png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->height, 940u);
  EXPECT_EQ(png->at(399, 400), kEdge);
}

TEST(PictureRun, ReplacesAnExistingPictureInPlace) {
  TempDir dir;
  dir.write("Data.txt", kWorkedExample);
  dir.write("graph.png", std::string(100000, 'x'));
  struct stat before {};
  ASSERT_EQ(::stat(dir.file("graph.png").c_str(), &before), 0);
  ASSERT_EQ(testing_support::run_loopcheck(dir.path()).exit_status, 0);
  struct stat after {};
  ASSERT_EQ(::stat(dir.file("graph.png").c_str(), &after), 0);
  // An equal inode number means the existing file was rewritten; a new file renamed over it would
  // have a number of its own.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_TRUE(decode_png(dir.file("graph.png")));
}

TEST(PictureRun, WithoutAFontTheRunStopsAndKeepsThePictureAsFarAsDrawn) {
  TempDir dir;
  dir.write("Data.txt", kWorkedExample);
  dir.write("graph.png", "old");
  const RunOutcome run =
      testing_support::run_loopcheck(dir.path(), RunOptions{.environment = without_fonts(dir)});
  EXPECT_EQ(run.exit_status, 101);
  EXPECT_EQ(run.err,
            "loopcheck: Failed to draw graph: font: no font found for family \"sans-serif\" "
            "(bold)\n");
  // Guards the subtraction below, which would wrap round if the output were shorter than the
  // report. Only the tail of the output is compared.
  ASSERT_GE(run.out.size(), kWorkedExampleReport.size());
  EXPECT_EQ(run.out.substr(run.out.size() - kWorkedExampleReport.size()), kWorkedExampleReport);

  // The first label failed: every edge is there, the first circle too, nothing after it.
  const auto png = decode_png(dir.file("graph.png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->height, 1020u);
  // Still the edge colour: loops are drawn after the nodes' first markers, and the run stopped at
  // the first of those.
  EXPECT_EQ(png->at(545, 254), kEdge);
  EXPECT_EQ(png->at(691 - 20, 395), kEdge);  // the circle of node 1
  // Node 2's circle is missing; the edge from node 1 runs on to its centre.
  EXPECT_EQ(png->at(399, 108 + 27), kBackground);
  // The edge runs at 45 degrees from (399, 108) towards (691, 400), so it passes 20 right and 20
  // down. The pixel checked before this one is 27 below the centre, which the disc would cover but
  // the edge does not.
  EXPECT_EQ(png->at(399 + 20, 108 + 20), kEdge);
  for (int row = 800; row < 1020; ++row) EXPECT_TRUE(row_is_background(*png, row)) << row;
}

TEST(PictureRun, WithoutNodesTheFirstReportLineIsTheFirstText) {
  TempDir dir;
  // No Data.txt is written, so there are no nodes to label. The first font asked for is then the
  // report's normal one, not the labels' bold one, as the message shows.
  const RunOutcome run =
      testing_support::run_loopcheck(dir.path(), RunOptions{.environment = without_fonts(dir)});
  EXPECT_EQ(run.exit_status, 101);
  EXPECT_EQ(run.out, "Starting...\nList of loops:\n\n");
  EXPECT_EQ(run.err,
            "loopcheck: Failed to draw graph: font: no font found for family \"sans-serif\" "
            "(normal)\n");
  const auto png = decode_png(dir.file("graph.png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->height, 940u);
}

TEST(PictureRun, APictureThatCannotBeCreatedEndsTheRun) {
  TempDir dir;
  dir.write("Data.txt", kWorkedExample);
  // A directory of that name makes opening the file for writing fail whatever the user's
  // permissions are.
  ASSERT_EQ(::mkdir(dir.file("graph.png").c_str(), 0755), 0);
  const RunOutcome run = testing_support::run_loopcheck(dir.path());
  EXPECT_EQ(run.exit_status, 101);
  EXPECT_EQ(run.err,
            "loopcheck: Failed to draw graph: input/output: cannot create \"graph.png\": Is a "
            "directory (os error 21)\n");
  EXPECT_EQ(run.out.substr(run.out.size() - kWorkedExampleReport.size()), kWorkedExampleReport);
}

}  // namespace
}  // namespace loopcheck
