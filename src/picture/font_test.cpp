/*
 * Checks Font::open against real font files, from the geometry it derives to the messages of its
 * failures. The fixture opens its two fonts before each test body runs, so a FontconfigSandbox
 * made inside a test affects only the opens after it. The messages for missing and unloadable
 * fonts are compared in full, so rewording them in font.cpp breaks these tests.
 */
#include "picture/font.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/font_faults.hpp"

namespace loopcheck {
namespace {

using testing_support::FontconfigSandbox;
using testing_support::open_font;
using testing_support::read_file;
using testing_support::write_in_place;

class FontTest : public ::testing::Test {
 protected:
  Font regular_ = open_font("sans-serif", 400, 40);
  Font bold_ = open_font("sans-serif", 700, 30);
};

TEST_F(FontTest, ResolvesWeightsAndSizes) {
  struct Case {
    Font* font;
    std::string file;
    double em;
    int box_size;
    int box_rise;
  };
  // Size 40 gives an em of 40 / 1.24 = 32.258 and a rise of floor(0.24 * 32.258) = floor(7.74) =
  // 7; size 30 gives 24.194 and floor(5.81) = 5.
  const Case cases[] = {{&regular_, "DejaVuSans.ttf", 32.258, 40, 7},
                        {&bold_, "DejaVuSans-Bold.ttf", 24.194, 30, 5}};
  for (const Case& c : cases) {
    EXPECT_EQ(std::filesystem::path(c.font->file()).filename(), c.file);
    EXPECT_NEAR(c.font->em(), c.em, 1e-3);
    EXPECT_EQ(c.font->box_size(), c.box_size);
    EXPECT_EQ(c.font->box_rise(), c.box_rise);
    EXPECT_NEAR(c.font->baseline(), c.font->em() - c.box_rise, 1e-9);
  }
}

TEST_F(FontTest, ReportsMissingFonts) {
  FontconfigSandbox sandbox(false);
  struct Case {
    int weight;
    std::string message;
  };
  const Case cases[] = {{700, "font: no font found for family \"sans-serif\" (bold)"},
                        {400, "font: no font found for family \"sans-serif\" (normal)"}};
  for (const Case& c : cases) {
    const Result<Font> font = Font::open("sans-serif", c.weight, 40);
    ASSERT_FALSE(font.ok());
    EXPECT_EQ(font.error().message, c.message);
  }
}

TEST_F(FontTest, RejectsUnusableSizes) {
  // The accepted range is 1 to 10000. NaN fails both comparisons, so it is refused only because
  // open() negates the range test as a whole.
  for (const double size : {0.0, -4.0, std::nan(""), 1e9}) {
    const Result<Font> font = Font::open("sans-serif", 400, size);
    ASSERT_FALSE(font.ok()) << size;
    EXPECT_EQ(font.error().message.rfind("font: ", 0), 0u) << font.error().message;
  }
}

TEST_F(FontTest, ReportsFontsFreeTypeCannotLoad) {
  FontconfigSandbox sandbox(true);
  const std::string file = sandbox.add_font(regular_.file());
  // The first open indexes the font into the sandbox's cache; garbling the file in place leaves
  // its directory, and so the cache, looking current.
  ASSERT_TRUE(Font::open("DejaVu Sans", 700, 40).ok());
  write_in_place(file, std::string(read_file(file).size(), '\0'));
  const Result<Font> font = Font::open("DejaVu Sans", 700, 40);
  ASSERT_FALSE(font.ok());
  // The message says bold because it names the weight asked for, although the file added was the
  // regular font.
  EXPECT_EQ(font.error().message, "font: cannot load \"" + file +
                                      "\" for family \"DejaVu Sans\" (bold): unknown file format");
}

}  // namespace
}  // namespace loopcheck
