#include "picture/report_panel.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "picture/compose.hpp"
#include "picture/text.hpp"
#include "tests/decode_png.hpp"

namespace loopcheck {
namespace {

// Lines that draw alike within the picture, and lines that nearly do, must all come out as if
// each had been drawn on its own: long lines that differ only past the right edge, one that
// differs in its first character, repeated short and empty lines.
TEST(SavePicture, LinesThatLookAlikeComeOutAsDrawn) {
  std::string long_line = "(";
  for (int id = 1; id <= 200; ++id) long_line += std::to_string(id) + ", ";
  const std::string lines[] = {"List of loops:",
                               long_line + "201",
                               long_line + "202",
                               long_line + "203",
                               "[" + long_line.substr(1),
                               "[" + long_line.substr(1),
                               "short",
                               "short",
                               "",
                               "",
                               "short"};
  std::string report;
  for (const std::string& line : lines) report += line + "\n";

  const auto height = picture_height(report);
  ASSERT_TRUE(height.ok());
  Picture picture{Canvas(kPictureWidth, 0, kGraphAreaHeight, kBackgroundColour),
                  ReportPanel(report), height.value()};
  PictureFonts fonts;
  const Status drawn = draw_report_panel(picture.panel, fonts);
  ASSERT_TRUE(drawn.ok()) << drawn.error().message;
  const std::string file = ::testing::TempDir() + "panel_" + std::to_string(::getpid()) + ".png";
  ASSERT_TRUE(save_picture(picture, file).ok());
  const std::optional<DecodedPng> png = decode_png(file);
  std::filesystem::remove(file);
  ASSERT_TRUE(png.has_value());

  auto font = fonts.report_font();
  ASSERT_TRUE(font.ok());
  const int panel_rows = static_cast<int>(height.value()) - kGraphAreaHeight;
  Canvas expected(kPictureWidth, kGraphAreaHeight, panel_rows, kBackgroundColour);
  for (std::size_t i = 0; i < std::size(lines); ++i) {
    const Pixel anchor{20, 830 + 40 * static_cast<int>(i)};
    ASSERT_TRUE(draw_text(expected, *font.value(), anchor, lines[i], kLabelColour).ok());
  }
  for (int row = kGraphAreaHeight; row < static_cast<int>(height.value()); ++row) {
    for (int column = 0; column < kPictureWidth; ++column) {
      ASSERT_EQ(png->at(column, row), expected.pixel(column, row)) << column << ", " << row;
    }
  }
}

}  // namespace
}  // namespace loopcheck
