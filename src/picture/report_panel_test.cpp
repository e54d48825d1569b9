#include "picture/report_panel.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "picture/picture_constants.hpp"
#include "picture/picture_file.hpp"
#include "picture/text/text.hpp"
#include "tests/decode_png.hpp"
#include "tests/loop_windows.hpp"
#include "tests/worked_example.hpp"

namespace loopcheck {
namespace {

using testing_support::kBackground;
using testing_support::kEdge;
using testing_support::kLabel;
using testing_support::kLoop;
using testing_support::kSide;

// Lines that draw alike within the picture, and lines that nearly do, must all come out as if
// each had been drawn on its own: long lines that differ only past the right edge, one that
// differs in its first identifier, repeated short lines.
TEST(SavePicture, LinesThatLookAlikeComeOutAsDrawn) {
  Loop long_loop;
  for (std::uint64_t id = 1; id <= 200; ++id) long_loop.push_back(id);
  const auto closed = [](Loop loop, std::uint64_t last) {
    loop.push_back(last);
    loop.push_back(loop[0]);
    return loop;
  };
  Loop other_start = long_loop;
  other_start[0] = 9;
  const testing_support::LoopsAsWindows walks({closed(long_loop, 201),
                                               closed(long_loop, 202),
                                               closed(long_loop, 203),
                                               closed(other_start, 201),
                                               closed(other_start, 201),
                                               {1, 2, 1},
                                               {1, 2, 1},
                                               {3, 4, 3},
                                               {1, 2, 1}});
  const Report report = build_report(walks.path, walks.windows);
  std::vector<std::string> lines(report.line_count());
  for (std::size_t i = 0; i < lines.size(); ++i) report.line(i, lines[i]);

  const auto height = picture_height(report.line_count());
  ASSERT_TRUE(height.ok());
  Picture picture{Canvas(kSide, 0, kSide, kBackground), ReportPanel(report), height.value()};
  PictureFonts fonts;
  const Status drawn = draw_report_panel(picture.panel, fonts);
  ASSERT_TRUE(drawn.ok()) << drawn.error().message;

  auto font = fonts.report_font();
  ASSERT_TRUE(font.ok());
  const int panel_rows = static_cast<int>(height.value()) - kSide;
  Canvas expected(kSide, kSide, panel_rows, kBackground);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Pixel anchor{20, 830 + 40 * static_cast<int>(i)};
    ASSERT_TRUE(draw_text(expected, *font.value(), anchor, lines[i], kLabel).ok());
  }
  // A row the panel says repeats the row a line spacing above has its pixels; the lines that
  // differ only past the right edge, and the blank rows between lines, are said to.
  int said_to_repeat = 0;
  for (int row = kSide; row < static_cast<int>(height.value()); ++row) {
    if (!picture.panel.repeats_row_above(row)) continue;
    ++said_to_repeat;
    ASSERT_GE(row, kSide + 40);
    for (int column = 0; column < kSide; ++column) {
      ASSERT_EQ(expected.pixel(column, row), expected.pixel(column, row - 40))
          << column << ", " << row;
    }
  }
  EXPECT_GT(said_to_repeat, 40);
  // Painted band by band as the rows are written.
  ThreadPool pool(2);
  const std::string file = ::testing::TempDir() + "panel_" + std::to_string(::getpid()) + ".png";
  ASSERT_TRUE(save_picture(pool, picture, file).ok());
  const std::optional<DecodedPng> png = decode_png(file);
  std::filesystem::remove(file);
  ASSERT_TRUE(png.has_value());
  for (int row = kSide; row < static_cast<int>(height.value()); ++row) {
    for (int column = 0; column < kSide; ++column) {
      ASSERT_EQ(png->at(column, row), expected.pixel(column, row)) << column << ", " << row;
    }
  }
}

}  // namespace
}  // namespace loopcheck
