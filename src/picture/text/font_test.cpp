/*
 * Checks that fonts resolve to the expected files and box sizes, that failures carry their exact
 * messages, and that PictureFonts gives the same fonts however and from whichever thread they are
 * asked for. The expected file names assume a system where sans-serif resolves to DejaVu Sans.
 * Tests of missing or broken fonts set up a FontconfigSandbox before they open anything, because a
 * FontFinder loads its configuration at the first lookup and keeps it.
 */
#include "picture/text/font.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "common/task_group.hpp"
#include "tests/font_faults.hpp"

namespace loopcheck {
namespace {

using testing_support::FontconfigSandbox;
using testing_support::open_font;
using testing_support::read_file;
using testing_support::write_in_place;

// The fixture is built anew for every test, and its fonts are opened before the test body runs,
// thus before any sandbox the body sets up.
class FontTest : public ::testing::Test {
 protected:
  Font regular_ = open_font("sans-serif", 400, 40);
  Font bold_ = open_font("sans-serif", 700, 30);
};

// The numbers follow from the nominal size: 40 / 1.24 is an em of 32.258, and 0.24 of that is
// 7.74, floored to a rise of 7. For 30 the em is 24.194 and the rise 5.81, floored to 5.
TEST_F(FontTest, ResolvesWeightsAndSizes) {
  struct Case {
    Font* font;
    std::string file;
    double em;
    int box_size;
    int box_rise;
  };
  const Case cases[] = {{&regular_, "DejaVuSans.ttf", 32.258, 40, 7},
                        {&bold_, "DejaVuSans-Bold.ttf", 24.194, 30, 5}};
  for (const Case& c : cases) {
    // Only the file name is compared, since the folder differs between systems.
    EXPECT_EQ(std::filesystem::path(c.font->file()).filename(), c.file);
    EXPECT_NEAR(c.font->em(), c.em, 1e-3);
    EXPECT_EQ(c.font->box_size(), c.box_size);
    EXPECT_EQ(c.font->box_rise(), c.box_rise);
    EXPECT_NEAR(c.font->baseline(), c.font->em() - c.box_rise, 1e-9);
  }
}

// Font::open without a finder makes a new one per call, so these lookups see the sandbox and not
// the configuration the fixture's fonts came from.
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

// Covers both ends of the accepted range, 1 to 10000. NaN is refused because the range check is a
// negated "within" test, and every comparison with NaN is false.
TEST_F(FontTest, RejectsUnusableSizes) {
  for (const double size : {0.0, -4.0, std::nan(""), 1e9}) {
    const Result<Font> font = Font::open("sans-serif", 400, size);
    ASSERT_FALSE(font.ok()) << size;
    // rfind with position 0 can match only at the start, so this checks the prefix.
    EXPECT_EQ(font.error().message.rfind("font: ", 0), 0u) << font.error().message;
  }
}

// The request is for bold, yet the message names the added regular file: fontconfig returns its
// best match, not an exact one. The ending is FreeType's own error text.
TEST_F(FontTest, ReportsFontsFreeTypeCannotLoad) {
  FontconfigSandbox sandbox(true);
  const std::string file = sandbox.add_font(regular_.file());
  // The first open indexes the font into the sandbox's cache; garbling the file in place leaves
  // its directory, and so the cache, looking current.
  ASSERT_TRUE(Font::open("DejaVu Sans", 700, 40).ok());
  // Zeros of the same length keep the file's size while leaving nothing FreeType recognises as a
  // font.
  write_in_place(file, std::string(read_file(file).size(), '\0'));
  const Result<Font> font = Font::open("DejaVu Sans", 700, 40);
  ASSERT_FALSE(font.ok());
  EXPECT_EQ(font.error().message, "font: cannot load \"" + file +
                                      "\" for family \"DejaVu Sans\" (bold): unknown file format");
}

// Fonts opened ahead on a second thread are the fonts opened on demand, and one that cannot be had
// is reported when it is asked for, as it is on demand.
TEST(PictureFontsTest, OpenedAheadAsOnDemand) {
  for (const bool fonts_installed : {true, false}) {
    std::optional<FontconfigSandbox> sandbox;
    // Set up before either PictureFonts is asked for a font, and declared before them, so it also
    // outlives them.
    if (!fonts_installed) sandbox.emplace(false);
    ThreadPool pool(2);
    PictureFonts ahead;
    TaskGroup opening(pool);
    ahead.open_ahead(opening);
    PictureFonts on_demand;
    // Asking `ahead` for its label waits for the whole opening job, so both of its fonts are
    // settled by the time the report font is asked for.
    const Result<Font*> labels[] = {ahead.label_font(), on_demand.label_font()};
    const Result<Font*> reports[] = {ahead.report_font(), on_demand.report_font()};
    // Index 0 is the pair opened ahead, index 1 the pair opened on demand; both have to pass the
    // same checks.
    for (int i = 0; i < 2; ++i) {
      const char* kinds[] = {", ahead", ", on demand"};
      SCOPED_TRACE(std::string(fonts_installed ? "installed" : "missing") + kinds[i]);
      if (fonts_installed) {
        ASSERT_TRUE(labels[i].ok() && reports[i].ok());
        EXPECT_EQ(std::filesystem::path(labels[i].value()->file()).filename(),
                  "DejaVuSans-Bold.ttf");
        EXPECT_EQ(labels[i].value()->box_size(), 40);
        EXPECT_EQ(std::filesystem::path(reports[i].value()->file()).filename(), "DejaVuSans.ttf");
        EXPECT_EQ(reports[i].value()->box_size(), 30);
      } else {
        // Both must fail: the job drops its results, but each LazyFont keeps its error and returns
        // it when asked.
        ASSERT_FALSE(labels[i].ok() || reports[i].ok());
        EXPECT_EQ(labels[i].error().message,
                  "font: no font found for family \"sans-serif\" (bold)");
        EXPECT_EQ(reports[i].error().message,
                  "font: no font found for family \"sans-serif\" (normal)");
      }
    }
  }
}

// Two threads that ask for the fonts at once, opened ahead or not, get them whole: the first to
// ask for a font opens it, and the other waits for it.
TEST(PictureFontsTest, TwoThreadsMayAskForTheFontsAtOnce) {
  // Without the job, the two threads meet at the slot's lock; with it, they may both wait for the
  // same group.
  for (const bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "opened ahead" : "opened when asked for");
    ThreadPool pool(2);
    PictureFonts fonts;
    TaskGroup opening(pool);
    if (ahead) fonts.open_ahead(opening);
    // Optional because the other thread fills them in; they are read only after the join.
    std::optional<Result<Font*>> report;
    std::optional<Result<Font*>> other_label;
    // Both threads ask for the label first and then the report, so that they compete for the same
    // slot.
    std::thread other([&] {
      other_label.emplace(fonts.label_font());
      report.emplace(fonts.report_font());
    });
    const Result<Font*> label = fonts.label_font();
    const Result<Font*> report_here = fonts.report_font();
    other.join();
    ASSERT_TRUE(label.ok() && report->ok() && other_label->ok() && report_here.ok());
    EXPECT_EQ(std::filesystem::path(label.value()->file()).filename(), "DejaVuSans-Bold.ttf");
    EXPECT_EQ(std::filesystem::path(report->value()->file()).filename(), "DejaVuSans.ttf");
    // Equal pointers show that both threads got the one Font in the slot, not two equal fonts
    // opened separately.
    EXPECT_EQ(other_label->value(), label.value());
    EXPECT_EQ(report_here.value(), report->value());
  }
}

}  // namespace
}  // namespace loopcheck
