#include "picture/report_panel.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// Draws the panel of `report` and writes its picture, which must show each line as drawing it on
// its own does. A row the panel says repeats the row a line spacing above must have its pixels.
// Gives, by row below the graph area, whether the panel says so.
std::vector<bool> check_panel(const Report& report) {
  std::vector<std::string> lines(report.line_count());
  for (std::size_t i = 0; i < lines.size(); ++i) report.line(i, lines[i]);
  const auto height = picture_height(report.line_count());
  EXPECT_TRUE(height.ok());
  if (!height.ok()) return {};
  Picture picture{Canvas(kSide, 0, kSide, kBackground), ReportPanel(report), height.value()};
  PictureFonts fonts;
  const Status drawn = draw_report_panel(picture.panel, fonts);
  EXPECT_TRUE(drawn.ok()) << drawn.error().message;
  auto font = fonts.report_font();
  EXPECT_TRUE(font.ok());
  if (!drawn.ok() || !font.ok()) return {};

  const int panel_rows = static_cast<int>(height.value()) - kSide;
  Canvas expected(kSide, kSide, panel_rows, kBackground);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Pixel anchor{20, 830 + 40 * static_cast<int>(i)};
    EXPECT_TRUE(draw_text(expected, *font.value(), anchor, lines[i], kLabel).ok());
  }
  std::vector<bool> said_to_repeat(static_cast<std::size_t>(panel_rows));
  for (int row = kSide; row < static_cast<int>(height.value()); ++row) {
    if (!picture.panel.repeats_row_above(row)) continue;
    said_to_repeat[static_cast<std::size_t>(row - kSide)] = true;
    EXPECT_GE(row, kSide + 40);
    if (row < kSide + 40) continue;
    for (int column = 0; column < kSide; ++column) {
      if (expected.pixel(column, row) != expected.pixel(column, row - 40)) {
        ADD_FAILURE() << "said to repeat, but differs at " << column << ", " << row;
        return said_to_repeat;
      }
    }
  }
  // Painted band by band as the rows are written.
  ThreadPool pool(2);
  const std::string file = ::testing::TempDir() + "panel_" + std::to_string(::getpid()) + ".png";
  EXPECT_TRUE(save_picture(pool, picture, file).ok());
  const std::optional<DecodedPng> png = decode_png(file);
  std::filesystem::remove(file);
  EXPECT_TRUE(png.has_value());
  if (!png.has_value()) return said_to_repeat;
  for (int row = kSide; row < static_cast<int>(height.value()); ++row) {
    for (int column = 0; column < kSide; ++column) {
      if (png->at(column, row) != expected.pixel(column, row)) {
        ADD_FAILURE() << "written wrong at " << column << ", " << row;
        return said_to_repeat;
      }
    }
  }
  return said_to_repeat;
}

Loop closed(Loop loop, std::uint64_t last) {
  loop.push_back(last);
  loop.push_back(loop[0]);
  return loop;
}

// Lines that draw alike within the picture, and lines that nearly do, must all come out as if
// each had been drawn on its own: long lines that differ only past the right edge, one that
// differs in its first identifier, repeated short lines, and short lines that add an identifier
// to the line above, or drop one.
TEST(SavePicture, LinesThatLookAlikeComeOutAsDrawn) {
  Loop long_loop;
  for (std::uint64_t id = 1; id <= 200; ++id) long_loop.push_back(id);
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
                                               {1, 2, 1},
                                               {1, 2, 3, 1},
                                               {1, 2, 3, 4, 1},
                                               {1, 2, 1}});
  const std::vector<bool> said = check_panel(build_report(walks.path, walks.windows));
  // The lines that differ only past the right edge, and the blank rows between lines, are said
  // to repeat.
  EXPECT_GT(std::count(said.begin(), said.end(), true), 40);
}

// Lines of one loop but for one character, where the picture's right edge cuts them. Where that
// character is the last one whose glyph reaches into the picture, the two draw differently; where
// it is the one after it, they draw alike, and the panel says so. The edge falls on a digit that
// it cuts, and on one that ends just before it, as the first identifier of the loop is longer or
// shorter.
TEST(SavePicture, LinesThatDifferAtTheRightEdge) {
  PictureFonts fonts;
  auto opened = fonts.report_font();
  ASSERT_TRUE(opened.ok());
  Font& font = *opened.value();
  const Pixel anchor{20, 870};

  // The text of a loop's line, and the loop whose line first differs from it at byte `at`, a
  // digit: that digit changed.
  const auto text_of = [](const Loop& loop) {
    const testing_support::LoopsAsWindows walks({loop});
    std::string text;
    build_report(walks.path, walks.windows).line(1, text);
    return text;
  };
  const auto changed_at = [&](const Loop& loop, std::size_t at) {
    std::string text = text_of(loop);
    Loop changed = loop;
    // Each identifier's digits are found after the ones before it.
    std::size_t from = 0;
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
      const std::string digits = std::to_string(loop[i]);
      const std::size_t start = text.find(digits, from);
      from = start + digits.size();
      if (at < start || at >= from) continue;
      std::string other = digits;
      other[at - start] = other[at - start] == '9' ? '1' : static_cast<char>(other[at - start] + 1);
      changed[i] = std::stoull(other);
      if (i == 0) changed.back() = changed[0];
      break;
    }
    return changed;
  };

  struct Edge {
    bool cuts_the_last_glyph;
    std::size_t drawn;  // the bytes that reach into the picture
  };
  const auto edge_of = [&](const std::string& text) {
    const auto drawn = drawn_length(font, anchor, text, kSide);
    EXPECT_TRUE(drawn.ok());
    long long last_right = 0;
    EXPECT_TRUE(
        place_glyphs(font, anchor, text.substr(0, drawn.value()), [&](const PlacedGlyph& glyph) {
          last_right = glyph.ink.right;
        }).ok());
    return Edge{last_right > kSide, drawn.value()};
  };

  int cut = 0, not_cut = 0;
  for (const std::uint64_t first : {1u, 12u, 123u, 1234u, 12345u, 123456u, 1234567u}) {
    Loop loop{first};
    for (std::uint64_t id = 100001; id <= 100040; ++id) loop.push_back(id);
    loop.push_back(first);
    const std::string text = text_of(loop);
    const Edge edge = edge_of(text);
    const std::size_t last = edge.drawn - 1;
    if (text[last] < '0' || text[last] > '9' || text[edge.drawn] < '0' || text[edge.drawn] > '9') {
      continue;
    }
    (edge.cuts_the_last_glyph ? cut : not_cut) += 1;
    const Loop at_last = changed_at(loop, last);
    const Loop past = changed_at(loop, edge.drawn);
    const auto first_difference = [&](const Loop& other) {
      const std::string other_text = text_of(other);
      return static_cast<std::size_t>(
          std::mismatch(text.begin(), text.end(), other_text.begin(), other_text.end()).first -
          text.begin());
    };
    ASSERT_EQ(first_difference(at_last), last) << first;
    ASSERT_EQ(first_difference(past), edge.drawn) << first;
    // Lines 1 to 4: the loop, the one that differs at the last glyph drawn, the loop again, the
    // one that differs just past the edge.
    const testing_support::LoopsAsWindows walks({loop, at_last, loop, past});
    const std::vector<bool> said = check_panel(build_report(walks.path, walks.windows));
    ASSERT_FALSE(said.empty());
    const auto said_of_line = [&](std::size_t line) {
      const auto top = static_cast<std::size_t>(30 + 40 * static_cast<int>(line) - font.box_rise());
      return std::vector<bool>(said.begin() + static_cast<std::ptrdiff_t>(top),
                               said.begin() + static_cast<std::ptrdiff_t>(top + 40));
    };
    const std::vector<bool> all(40, true);
    EXPECT_NE(said_of_line(2), all) << first;
    EXPECT_NE(said_of_line(3), all) << first;
    EXPECT_EQ(said_of_line(4), all) << first;
  }
  // Both kinds of edge were met.
  EXPECT_GT(cut, 0);
  EXPECT_GT(not_cut, 0);
}

}  // namespace
}  // namespace loopcheck
