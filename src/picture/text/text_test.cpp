#include "picture/text/text.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "picture/text/glyph_cache.hpp"
#include "tests/font_faults.hpp"
#include "tests/plain_picture.hpp"

namespace loopcheck {
namespace {

using testing_support::break_glyph;
using testing_support::FontconfigSandbox;
using testing_support::open_font;
using testing_support::text_footprint;

constexpr Rgb kPaper{255, 255, 255};
constexpr Rgb kInk{0, 0, 0};
constexpr int kCanvasWidth = 240;
constexpr int kCanvasHeight = 100;

// The smallest rectangle holding every pixel that differs from the paper.
struct InkBox {
  int left = 0;
  int right = -1;  // inclusive
  int top = 0;
  int bottom = -1;  // inclusive
  bool empty() const { return right < left; }
};

InkBox ink_box(const Canvas& canvas) {
  InkBox box{canvas.width(), -1, canvas.top() + canvas.height(), -1};
  for (int row = canvas.top(); row < canvas.top() + canvas.height(); ++row) {
    for (int column = 0; column < canvas.width(); ++column) {
      if (canvas.pixel(column, row) == kPaper) continue;
      box.left = std::min(box.left, column);
      box.right = std::max(box.right, column);
      box.top = std::min(box.top, row);
      box.bottom = std::max(box.bottom, row);
    }
  }
  return box;
}

bool same_pixels(const Canvas& a, const Canvas& b) {
  for (int row = a.top(); row < a.top() + a.height(); ++row) {
    if (!std::equal(a.row_data(row), a.row_data(row) + a.width() * 3, b.row_data(row))) {
      return false;
    }
  }
  return true;
}

Canvas draw(Font& font, Pixel anchor, std::string_view text, int width = kCanvasWidth) {
  Canvas canvas(width, 0, kCanvasHeight, kPaper);
  const Status status = draw_text(canvas, font, anchor, text, kInk);
  EXPECT_TRUE(status.ok()) << status.error().message;
  return canvas;
}

class TextTest : public ::testing::Test {
 protected:
  // The regular font, opened from a copy in `sandbox` whose glyph for B is broken; `file`
  // receives the copy's path.
  Result<Font> regular_with_broken_b(FontconfigSandbox& sandbox, std::string& file) {
    file = sandbox.add_font(regular_.file());
    break_glyph(file, 'B');
    return Font::open("DejaVu Sans", 400, 40);
  }

  Font regular_ = open_font("sans-serif", 400, 40);
  Font bold_ = open_font("sans-serif", 700, 30);
};

TEST_F(TextTest, InkStaysInsideTheGlyphBox) {
  // Ordinary glyphs, and ones that reach past their box: a wide digraph, a stacked accent, a
  // block that pokes out left and below, the replacement character.
  const char* const texts[] = {"8", "W", "@", "g", "j", "\u01C4", "\u01D7", "\u2588", "\uFFFD"};
  const Pixel anchor{50, 40};
  for (Font* font : {&regular_, &bold_}) {
    const int box_top = anchor.row - font->box_rise();
    for (const char* text : texts) {
      SCOPED_TRACE(std::string(text) + " at size " + std::to_string(font->box_size()));
      const InkBox ink = ink_box(draw(*font, anchor, text));
      ASSERT_FALSE(ink.empty());
      EXPECT_GE(ink.left, anchor.column);
      EXPECT_LT(ink.right, anchor.column + font->box_size());
      EXPECT_GE(ink.top, box_top);
      EXPECT_LT(ink.bottom, box_top + font->box_size());
    }
  }
}

// The footprint is what a caller may save and restore around a drawing: every pixel the text
// changes lies inside it, wherever the canvas ends.
TEST_F(TextTest, FootprintHoldsEveryChangedPixel) {
  const char* const texts[] = {"120", "Loop (1, 2, 1)", "W\u01C4j", "\u2588\xff",
                               "18446744073709551615"};
  for (const Pixel anchor : {Pixel{50, 40}, Pixel{-15, 10}, Pixel{200, 90}}) {
    for (const char* text : texts) {
      SCOPED_TRACE(std::string(text) + " at " + std::to_string(anchor.column) + ", " +
                   std::to_string(anchor.row));
      const Result<std::optional<PixelBox>> footprint = text_footprint(bold_, anchor, text);
      ASSERT_TRUE(footprint.ok()) << footprint.error().message;
      ASSERT_TRUE(footprint.value().has_value());
      const PixelBox box = *footprint.value();
      const InkBox ink = ink_box(draw(bold_, anchor, text));
      if (ink.empty()) continue;
      EXPECT_GE(ink.left, box.left);
      EXPECT_LT(ink.right, box.right);
      EXPECT_GE(ink.top, box.top);
      EXPECT_LT(ink.bottom, box.bottom);
    }
  }
  for (const char* blank : {"", " ", "  "}) {
    const Result<std::optional<PixelBox>> footprint = text_footprint(bold_, {50, 40}, blank);
    ASSERT_TRUE(footprint.ok());
    EXPECT_FALSE(footprint.value().has_value()) << '"' << blank << '"';
  }
}

TEST_F(TextTest, CutsGlyphsAtTheirBoxEdges) {
  const Pixel anchor{50, 40};
  const int box_top = anchor.row - regular_.box_rise();
  const int box_size = regular_.box_size();
  EXPECT_EQ(ink_box(draw(regular_, anchor, "\u01C4")).right, anchor.column + box_size - 1);
  EXPECT_EQ(ink_box(draw(regular_, anchor, "\u01D7")).top, box_top);
  const InkBox block = ink_box(draw(regular_, anchor, "\u2588"));
  EXPECT_EQ(block.left, anchor.column);
  EXPECT_EQ(block.bottom, box_top + box_size - 1);
}

TEST_F(TextTest, SitsOnAFractionalBaseline) {
  // E's bottom bar ends exactly on the baseline, so the row holding the baseline is covered by
  // the baseline's fraction and the row above it fully.
  for (Font* font : {&regular_, &bold_}) {
    SCOPED_TRACE(font->box_size());
    const Pixel anchor{20, 30};
    const Canvas canvas = draw(*font, anchor, "E");
    const int baseline_row = anchor.row + static_cast<int>(std::floor(font->baseline()));
    const double fraction = font->baseline() - std::floor(font->baseline());
    const InkBox ink = ink_box(canvas);
    EXPECT_EQ(ink.bottom, baseline_row);
    const int middle = (ink.left + ink.right) / 2;
    EXPECT_NEAR(1 - canvas.pixel(middle, baseline_row).r / 255.0, fraction, 0.02);
    EXPECT_EQ(canvas.pixel(middle, baseline_row - 1), kInk);
  }
}

// The first column of each run of inked columns.
std::vector<int> ink_run_starts(const Canvas& canvas) {
  std::vector<int> starts;
  bool previous = false;
  for (int column = 0; column < canvas.width(); ++column) {
    bool inked = false;
    for (int row = canvas.top(); row < canvas.top() + canvas.height(); ++row) {
      inked = inked || canvas.pixel(column, row) != kPaper;
    }
    if (inked && !previous) starts.push_back(column);
    previous = inked;
  }
  return starts;
}

TEST_F(TextTest, AdvancesByUnhintedWidthsAndKerning) {
  // A full stop advances 651/2048 em, 10.26 pixels; whole-pixel advances would drift 2 pixels
  // in nine steps.
  const std::vector<int> dots = ink_run_starts(draw(regular_, {20, 30}, ".........."));
  ASSERT_EQ(dots.size(), 10u);
  EXPECT_GE(dots[9] - dots[0], 92);
  EXPECT_LE(dots[9] - dots[0], 93);
  // T and o kern by about 5.5 pixels; a zero-width space between them breaks the pair.
  const int kerned = ink_box(draw(regular_, {20, 30}, "To")).right;
  const int apart = ink_box(draw(regular_, {20, 30}, "T\u200Bo")).right;
  EXPECT_GE(apart - kerned, 5);
  EXPECT_LE(apart - kerned, 6);
}

TEST_F(TextTest, MovesWithItsAnchor) {
  const Canvas here = draw(regular_, {20, 30}, "Ag");
  const Canvas there = draw(regular_, {23, 35}, "Ag");
  for (int row = 0; row + 5 < kCanvasHeight; ++row) {
    for (int column = 0; column + 3 < kCanvasWidth; ++column) {
      ASSERT_EQ(here.pixel(column, row), there.pixel(column + 3, row + 5)) << column << "," << row;
    }
  }
}

TEST_F(TextTest, ReplacesMissingCharactersAndBrokenUtf8) {
  struct Case {
    std::string text;
    std::string same_as;
  };
  const Case cases[] = {
      {"a\U0010FFFDb", "a\uFFFDb"},  // private use, not in the font
      {"a\u4E00b", "a\uFFFDb"},
      {"a\xFFz", "a\uFFFDz"},
      {"a\xE2\x82z", "a\uFFFDz"},  // a truncated sequence is one character
      {"a\xF0\x9F\x98", "a\uFFFD"},
      {"\xC0\xAF", "\uFFFD\uFFFD"},  // overlong
      {"\xE0\x80\xAF", "\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x80\x80\xAF", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(same_pixels(draw(regular_, {10, 30}, c.text), draw(regular_, {10, 30}, c.same_as)))
        << testing::PrintToString(c.text);
  }
}

TEST_F(TextTest, SkipsCharactersWhenTheFontHasNoReplacement) {
  Font math = open_font("DejaVu Math TeX Gyre", 400, 40);
  ASSERT_EQ(std::filesystem::path(math.file()).filename(), "DejaVuMathTeXGyre.ttf");
  EXPECT_TRUE(same_pixels(draw(math, {10, 30}, "a\U0010FFFDb\xFF"), draw(math, {10, 30}, "ab")));
  EXPECT_TRUE(ink_box(draw(math, {10, 30}, "\u4E00")).empty());
}

TEST_F(TextTest, DrawsTheBullet) {
  const Canvas bullet = draw(regular_, {10, 30}, "\u2022");
  const InkBox ink = ink_box(bullet);
  ASSERT_FALSE(ink.empty());
  EXPECT_FALSE(same_pixels(bullet, draw(regular_, {10, 30}, "\uFFFD")));
  // A round dot about a third of an em across, above the baseline.
  EXPECT_NEAR(ink.right - ink.left + 1, 10, 1);
  EXPECT_NEAR(ink.bottom - ink.top + 1, 10, 1);
  EXPECT_LT(ink.bottom, 30 + regular_.baseline() - 6);
}

TEST_F(TextTest, ClipsToTheCanvas) {
  // A 100-pixel canvas shows the same pixels as the left or a middle part of a wider one.
  const std::string line = "The quick brown fox jumps over the lazy dog";
  const Canvas wide = draw(regular_, {0, 30}, line);
  const Canvas left = draw(regular_, {0, 30}, line, 100);
  const Canvas middle = draw(regular_, {-25, 30}, line, 100);
  for (int row = 0; row < kCanvasHeight; ++row) {
    for (int column = 0; column < 100; ++column) {
      ASSERT_EQ(left.pixel(column, row), wide.pixel(column, row)) << column << "," << row;
      ASSERT_EQ(middle.pixel(column, row), wide.pixel(column + 25, row)) << column << "," << row;
    }
  }
  EXPECT_EQ(ink_box(left).right, 99);
  EXPECT_EQ(ink_box(middle).left, 0);
  EXPECT_TRUE(ink_box(draw(regular_, {10, -60}, line)).empty());
  EXPECT_TRUE(ink_box(draw(regular_, {10, 200}, line)).empty());
}

TEST_F(TextTest, BandsMatchTheFullCanvas) {
  const std::string text = "Loop \u2022 8 \u01D7 g\u2588";
  const Pixel anchor{5, 30};
  const Canvas full = draw(regular_, anchor, text);
  constexpr int kBand = 9;
  Canvas band(kCanvasWidth, 0, kBand, kPaper);
  for (int top = 0; top < kCanvasHeight; top += kBand) {
    band.move_to(top);
    band.fill(kPaper);
    ASSERT_TRUE(draw_text(band, regular_, anchor, text, kInk).ok());
    for (int row = top; row < std::min(top + kBand, kCanvasHeight); ++row) {
      ASSERT_TRUE(
          std::equal(band.row_data(row), band.row_data(row) + kCanvasWidth * 3, full.row_data(row)))
          << "row " << row;
    }
  }
  Canvas layout(kCanvasWidth, 30, 0, kPaper);
  EXPECT_TRUE(draw_text(layout, regular_, anchor, text, kInk).ok());
}

TEST_F(TextTest, CachedGlyphsKeepTheirPhase) {
  // The 8 lands half a pixel off the grid after two full stops; a cache keyed on the glyph
  // alone would reuse the aligned 8 drawn first.
  Font warm = open_font("sans-serif", 400, 40);
  draw(warm, {10, 30}, "8");
  const Canvas fresh = draw(regular_, {10, 30}, "..8");
  EXPECT_TRUE(same_pixels(draw(warm, {10, 30}, "..8"), fresh));
  EXPECT_TRUE(same_pixels(draw(warm, {10, 30}, "..8"), fresh));
}

// Text drawn again and again, in any colour and over any background, gives the same pixels each
// time: nothing the font keeps between drawings may change them.
TEST_F(TextTest, BlendsAlikeHoweverOftenItIsDrawn) {
  Font font = open_font("sans-serif", 400, 40);
  // Text over a plain colour, crossed by stripes of others.
  const auto on_stripes = [&](Rgb colour) {
    Canvas canvas(kCanvasWidth, 0, kCanvasHeight, {38, 38, 36});
    for (int row = 0; row < kCanvasHeight; row += 4) {
      const auto shade = static_cast<std::uint8_t>(row * 53 % 256);
      canvas.fill_span(row, 0, kCanvasWidth, {shade, static_cast<std::uint8_t>(255 - shade), 90});
    }
    EXPECT_TRUE(draw_text(canvas, font, {5, 30}, "@Wg&%", colour).ok());
    return canvas;
  };
  for (const Rgb colour : {kInk, Rgb{250, 249, 245}, Rgb{217, 119, 87}}) {
    const Canvas first = on_stripes(colour);
    for (int i = 0; i < 40; ++i) on_stripes(colour);
    EXPECT_TRUE(same_pixels(on_stripes(colour), first))
        << int{colour.r} << ", " << int{colour.g} << ", " << int{colour.b};
  }
}

TEST_F(TextTest, ReportsWhereRenderingFailed) {
  FontconfigSandbox sandbox(true);
  std::string file;
  Result<Font> font = regular_with_broken_b(sandbox, file);
  ASSERT_TRUE(font.ok()) << font.error().message;
  ASSERT_EQ(font.value().file(), file);
  Canvas canvas(kCanvasWidth, 0, kCanvasHeight, kPaper);
  std::size_t failed_at = 0;
  const Status status = draw_text(canvas, font.value(), {10, 30}, "\u00C5AB", kInk, &failed_at);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message,
            "font: cannot render U+0042 with \"" + file + "\": invalid outline");
  EXPECT_EQ(failed_at, 3u);
  // What came before the failure is on the canvas.
  EXPECT_TRUE(same_pixels(canvas, draw(regular_, {10, 30}, "\u00C5A")));
  const Result<std::optional<PixelBox>> footprint =
      text_footprint(font.value(), {10, 30}, "\u00C5AB");
  ASSERT_FALSE(footprint.ok());
  EXPECT_EQ(footprint.error().message, status.error().message);
}

// Past the right edge the rest of a line is left out where it is known to change nothing: the
// length must be the one laying out every glyph gives.
TEST_F(TextTest, DrawnLengthIsTheOneTheWholeWalkGives) {
  std::string loop_line = " \u2022 Loop (";
  for (int id = 1; id <= 150; ++id) loop_line += std::to_string(id) + ", ";
  loop_line += "1) is a cycle";
  const std::vector<std::string> texts = {
      loop_line,
      loop_line + " d\u00e9j\u00e0",                                     // not ASCII past the edge
      "To To To To To To To To To To To To To To To To To To To To To",  // kerned pairs
      std::string(200, '.'),
      "AV" + std::string(60, ' ') + "AV",
      "12",
  };
  for (Font* font : {&regular_, &bold_}) {
    for (const std::string& text : texts) {
      for (const int width : {0, 1, 100, 240}) {
        for (const int column : {-50, 0, 10, 200, 300}) {
          const Pixel anchor{column, 30};
          const Result<std::size_t> cut = drawn_length(*font, anchor, text, width);
          const Result<std::size_t> whole =
              drawn_length(*font, anchor, text, width, nullptr, TextWalk::kWhole);
          ASSERT_TRUE(cut.ok() && whole.ok());
          EXPECT_EQ(cut.value(), whole.value())
              << text.substr(0, 20) << "..., width " << width << ", column " << column;
        }
      }
    }
  }
  // On a canvas as wide, the bytes it gives draw what the whole line draws.
  const std::size_t drawn = drawn_length(regular_, {10, 30}, loop_line, kCanvasWidth).value();
  EXPECT_LT(drawn, loop_line.size() / 4);
  EXPECT_TRUE(same_pixels(draw(regular_, {10, 30}, loop_line.substr(0, drawn)),
                          draw(regular_, {10, 30}, loop_line)));
}

// A line laid out from the layout of one that starts alike, a line lower, gives what laying it
// out from nothing gives: where they part within the width, at a kerned pair, inside a character
// of several bytes, at the start, and where one line is the start of the other.
TEST_F(TextTest, LaysALineOutFromOneThatStartsAlike) {
  std::string loop_line = " \u2022 Loop (";
  for (int id = 1; id <= 40; ++id) loop_line += std::to_string(id) + ", ";
  struct Case {
    std::string first;
    std::string second;
  };
  const std::vector<Case> cases = {
      {loop_line + "1) is a cycle", loop_line + "41, 1) is a cycle"},
      {loop_line, " \u2022 Loop (1, 2, 3, 1)"},
      {"To To To", "To Tx"},
      {" \u2022 Loop", " \u2023 Loop"},
      {"12", "34"},
      {loop_line, loop_line.substr(0, 20)},
      {loop_line.substr(0, 20), loop_line},
  };
  for (const Case& c : cases) {
    const std::size_t shared = static_cast<std::size_t>(
        std::mismatch(c.first.begin(), c.first.end(), c.second.begin(), c.second.end()).first -
        c.first.begin());
    TextLayout first;
    ASSERT_TRUE(drawn_length(regular_, {10, 30}, c.first, kCanvasWidth, nullptr,
                             TextWalk::kUpToTheEdge, &first)
                    .ok());
    TextLayout fresh;
    TextLayout resumed;
    const Result<std::size_t> alone = drawn_length(regular_, {10, 70}, c.second, kCanvasWidth,
                                                   nullptr, TextWalk::kUpToTheEdge, &fresh);
    const Result<std::size_t> after =
        drawn_length(regular_, {10, 70}, c.second, kCanvasWidth, nullptr, TextWalk::kUpToTheEdge,
                     &resumed, &first, shared);
    ASSERT_TRUE(alone.ok() && after.ok());
    EXPECT_EQ(after.value(), alone.value()) << c.second;
    // Past the width, the two may lay out more or fewer glyphs before they stop.
    const auto within = [](const TextLayout& layout) {
      std::vector<std::pair<std::size_t, PixelBox>> glyphs;
      for (const GlyphInk& glyph : layout.glyphs) {
        if (glyph.ink.right > 0 && glyph.ink.left < kCanvasWidth) {
          glyphs.emplace_back(glyph.end, glyph.ink);
        }
      }
      return glyphs;
    };
    EXPECT_EQ(within(resumed), within(fresh)) << c.second;
  }
}

TEST_F(TextTest, KnowsWhenTheRestOfALineLiesPastAColumn) {
  GlyphCache& glyphs = regular_.glyphs();
  struct Case {
    std::string rest;
    double pen;
    bool past;
  };
  const std::vector<Case> cases = {
      {"2, 13, 14) is a cycle", 300, true},
      {"2, 13, 14) is a cycle", 241, false},     // too near the column for the rounding
      {"2, 13, 14 d\u00e9j\u00e0", 300, false},  // not ASCII
      {"", 300, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(glyphs.lays_out_past(c.rest, U'1', c.pen, 240), c.past) << c.rest << " at " << c.pen;
  }
}

TEST_F(TextTest, DrawnLengthFailsPastTheEdgeWhereDrawingFails) {
  FontconfigSandbox sandbox(true);
  std::string file;
  Result<Font> font = regular_with_broken_b(sandbox, file);
  ASSERT_TRUE(font.ok()) << font.error().message;
  // The broken glyph lies far right of a canvas 100 pixels wide.
  const std::string text = std::string(40, '1') + "B1";
  for (const TextWalk walk : {TextWalk::kUpToTheEdge, TextWalk::kWhole}) {
    std::size_t failed_at = 0;
    const Result<std::size_t> drawn =
        drawn_length(font.value(), {10, 30}, text, 100, &failed_at, walk);
    ASSERT_FALSE(drawn.ok());
    EXPECT_EQ(drawn.error().message,
              "font: cannot render U+0042 with \"" + file + "\": invalid outline");
    EXPECT_EQ(failed_at, 40u);
  }
  EXPECT_FALSE(font.value().glyphs().lays_out_past("11B", U'1', 900, 100));
}

std::vector<PlacedGlyph> placed_by_font(Font& font, Pixel anchor, std::string_view text) {
  std::vector<PlacedGlyph> glyphs;
  const Status placed =
      place_glyphs(font, anchor, text, [&](const PlacedGlyph& glyph) { glyphs.push_back(glyph); });
  EXPECT_TRUE(placed.ok());
  return glyphs;
}

void expect_same_glyphs(std::span<const LabelGlyphs::Placed> labels,
                        const std::vector<PlacedGlyph>& expected) {
  ASSERT_EQ(labels.size(), expected.size());
  for (std::size_t g = 0; g < expected.size(); ++g) {
    EXPECT_EQ(labels[g].glyph.image, expected[g].image) << g;
    EXPECT_EQ(labels[g].glyph.left, expected[g].left) << g;
    EXPECT_EQ(labels[g].glyph.top, expected[g].top) << g;
    EXPECT_EQ(labels[g].glyph.ink, expected[g].ink) << g;
  }
}

// Labels are laid out from the glyphs learnt, by their own pen: it must put every glyph where
// the font's own layout puts it, kerned, at every phase, and name each image by one number.
TEST_F(TextTest, LabelsLayOutAsTheFontLaysThemOut) {
  Font label_font = open_font("sans-serif", 700, 40);
  const std::string texts[] = {"0",   "7",          "10",         "11",
                               "404", "1234567890", "7171717171", "18446744073709551615"};
  const Pixel anchors[] = {{-37, 5}, {0, 0}, {681, 390}, {13, -20}};
  for (Font* font : {&label_font, &regular_}) {
    LabelGlyphs labels(*font);
    std::vector<const GlyphImage*> images(LabelGlyphs::kImages);
    for (const std::string& text : texts) {
      for (const Pixel anchor : anchors) {
        SCOPED_TRACE(text + " at " + std::to_string(anchor.column));
        ASSERT_TRUE(labels.learn(anchor, text, nullptr).ok());
        std::array<LabelGlyphs::Placed, 20> placed;
        const std::size_t count = labels.place(anchor, text, placed);
        expect_same_glyphs(std::span(placed).first(count), placed_by_font(*font, anchor, text));
        for (std::size_t g = 0; g < count; ++g) {
          ASSERT_LT(placed[g].image, LabelGlyphs::kImages);
          const GlyphImage*& image = images[placed[g].image];
          if (image == nullptr) image = placed[g].glyph.image;
          EXPECT_EQ(image, placed[g].glyph.image);
        }
      }
    }
  }
}

// A label that starts as another is laid out from the pen before the first digit they do not
// share, as if laid out whole.
TEST_F(TextTest, ALabelIsLaidOutFromThePenBeforeAnyOfItsDigits) {
  Font label_font = open_font("sans-serif", 700, 40);
  LabelGlyphs labels(label_font);
  const Pixel anchor{681, 390};
  const std::string first = "1471471471";
  const std::string second = "1471409";
  ASSERT_TRUE(labels.learn(anchor, first, nullptr).ok());
  ASSERT_TRUE(labels.learn(anchor, second, nullptr).ok());
  std::array<LabelGlyphs::Pen, 21> pens;
  std::array<LabelGlyphs::Placed, 20> placed;
  labels.place_from(anchor, first, 0, LabelGlyphs::first_pen(anchor), placed, pens);
  for (std::size_t from = 0; from <= 5; ++from) {
    SCOPED_TRACE(from);
    std::array<LabelGlyphs::Placed, 20> rest;
    const std::size_t count = labels.place_from(anchor, second, from, pens[from], rest, {});
    const std::vector<PlacedGlyph> whole = placed_by_font(label_font, anchor, second);
    expect_same_glyphs(
        std::span(rest).first(count),
        std::vector<PlacedGlyph>(whole.end() - static_cast<long>(count), whole.end()));
    EXPECT_EQ(count, second.size() - from);
  }
}

TEST_F(TextTest, ALabelFailsWhereDrawTextFails) {
  const std::string bold = open_font("sans-serif", 700, 40).file();
  FontconfigSandbox sandbox(true);
  const std::string file = sandbox.add_font(bold);
  break_glyph(file, '3');
  Result<Font> font = Font::open("DejaVu Sans", 700, 40);
  ASSERT_TRUE(font.ok()) << font.error().message;
  LabelGlyphs labels(font.value());
  ASSERT_TRUE(labels.learn({20, 30}, "12", nullptr).ok());
  std::size_t failed_at = 0;
  const Status learnt = labels.learn({20, 30}, "1234", &failed_at);
  ASSERT_FALSE(learnt.ok());
  EXPECT_EQ(learnt.error().message,
            "font: cannot render U+0033 with \"" + file + "\": invalid outline");
  EXPECT_EQ(failed_at, 2u);
  // Of a label that failed, the glyphs before the failure are laid out.
  std::array<LabelGlyphs::Placed, 20> placed;
  const std::size_t count = labels.place({20, 30}, "1234", placed);
  expect_same_glyphs(std::span(placed).first(count), placed_by_font(font.value(), {20, 30}, "12"));
}

}  // namespace
}  // namespace loopcheck
