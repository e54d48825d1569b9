#pragma once

#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/helper_thread.hpp"
#include "common/result.hpp"
#include "picture/font_library.hpp"
#include "picture/glyph_cache.hpp"

namespace loopcheck {

// A font resolved through fontconfig and loaded at one nominal size, with its glyphs.
//
// Text sits in boxes: each glyph is drawn into a square of box_size() pixels whose top edge is
// box_rise() pixels above the row the text is anchored at, with the baseline one em below that
// top edge. Glyph ink outside its box is cut.
class Font {
 public:
  // Resolves `family` at `weight` (OpenType/CSS scale: 400 normal, 700 bold), upright, and loads
  // it so that text is nominal_size pixels tall per line box.
  static Result<Font> open(FontFinder& finder, const std::string& family, int weight,
                           double nominal_size);
  // The same with a configuration of its own.
  static Result<Font> open(const std::string& family, int weight, double nominal_size);

  // The font file fontconfig chose.
  const std::string& file() const { return file_; }
  // The em in pixels: nominal_size / 1.24.
  double em() const { return em_; }
  // The side of a glyph's box: nominal_size rounded to a whole pixel.
  int box_size() const { return box_size_; }
  // How many rows a glyph's box reaches above the anchor row: floor(0.24 em).
  int box_rise() const { return box_rise_; }
  // The baseline's distance below the anchor row: em - box_rise(), usually fractional.
  double baseline() const { return em_ - box_rise_; }
  // Whole rows from the anchor row down to the baseline's row; the glyphs are rendered shifted
  // down by the fraction left over.
  int baseline_rows() const { return baseline_rows_; }

  GlyphCache& glyphs() { return *glyphs_; }

 private:
  Font() = default;

  std::string file_;
  double em_ = 0;
  int box_size_ = 0;
  int box_rise_ = 0;
  int baseline_rows_ = 0;
  std::unique_ptr<GlyphCache> glyphs_;
};

// A font that is resolved when text is first drawn with it, so that a missing font surfaces at
// the first text and not before, and is resolved only once per run.
class LazyFont {
 public:
  LazyFont(std::string family, int weight, double nominal_size)
      : family_(std::move(family)), weight_(weight), nominal_size_(nominal_size) {}

  // The font, or why it cannot be had; a failure is not retried.
  Result<Font*> get(FontFinder& finder) {
    if (!font_ && !error_) {
      auto opened = Font::open(finder, family_, weight_, nominal_size_);
      if (opened) {
        font_.emplace(std::move(opened).value());
      } else {
        error_ = opened.error();
      }
    }
    if (error_) return *error_;
    return &*font_;
  }

 private:
  std::string family_;
  int weight_;
  double nominal_size_;
  std::optional<Font> font_;
  std::optional<Error> error_;
};

// The two text styles of the picture, bold node labels and the report lines, found through one
// fontconfig configuration. Loading that configuration takes milliseconds, so open_ahead() can
// start it on a second thread while the caller draws what needs no text; the first font asked
// for waits for it.
class PictureFonts {
 public:
  PictureFonts() = default;
  // Fonts for another thread, opened from the files `model` finds: the first font asked for
  // waits for `model` to find its own, and fontconfig is not loaded again.
  explicit PictureFonts(PictureFonts& model) : model_(&model) {}
  PictureFonts(const PictureFonts&) = delete;
  PictureFonts& operator=(const PictureFonts&) = delete;

  // Opens both fonts on a second thread, when one can be had; otherwise they open when first
  // asked for, as without this call. A font that cannot be had is reported when it is asked for.
  void open_ahead();
  // Whether the fonts are being opened, or were opened, on a second thread. Then, and only then,
  // the label font and the report font can be used on two threads at once, one each.
  bool opening_ahead() const { return ahead_; }

  // Opened ahead, the label font is there as soon as it is open, while the report font opens.
  Result<Font*> label_font() {
    wait(label_opened_);
    return label_.get(finder_);
  }
  Result<Font*> report_font() {
    wait(opened_);
    return report_.get(finder_);
  }

 private:
  // Waits for the thread that opens the fonts, if any, until `opened` is set, or takes the
  // model's finder, and passes on what the opener threw.
  void wait(const std::atomic<bool>& opened);
  // A finder for fonts of another thread: it knows both fonts, once they are found here.
  FontFinder finder_for_another_thread() {
    [[maybe_unused]] const Result<Font*> label = label_font();
    [[maybe_unused]] const Result<Font*> report = report_font();
    return finder_.copy_found();
  }

  FontFinder finder_;
  LazyFont label_{"sans-serif", 700, 40};
  LazyFont report_{"sans-serif", 400, 30};
  // Set by the opener once the label font, and then both fonts, are open or have failed, with
  // what it threw opening each.
  std::atomic<bool> label_opened_ = false;
  std::atomic<bool> opened_ = false;
  std::exception_ptr label_failure_;
  std::exception_ptr report_failure_;
  // Uses only the members above, so that it is waited for before they go.
  HelperThread opener_;
  PictureFonts* model_ = nullptr;
  bool ahead_ = false;
  // Without an opener: set once the model's finder is taken; the lock keeps two threads from
  // taking it at once.
  std::atomic<bool> ready_ = false;
  std::mutex waiting_;
};

}  // namespace loopcheck
