#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/result.hpp"
#include "common/task_group.hpp"
#include "picture/text/font_library.hpp"
#include "picture/text/glyph_cache.hpp"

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
// fontconfig configuration. Any thread may ask for them: the first to ask for a font opens it,
// and the others wait until it is open. Loading fontconfig's configuration takes milliseconds, so
// open_ahead() opens both as a job while the picture draws what needs no text.
class PictureFonts {
 public:
  PictureFonts() = default;
  PictureFonts(const PictureFonts&) = delete;
  PictureFonts& operator=(const PictureFonts&) = delete;

  // Opens both fonts as a job of `group`, which a thread that asks for a font waits for first;
  // the group must outlive the asking. A font that cannot be had is reported when it is asked
  // for, as without this call.
  void open_ahead(TaskGroup& group);

  Result<Font*> label_font() { return get(label_); }
  Result<Font*> report_font() { return get(report_); }

 private:
  // A font, and whether it is open or known not to be, from when on it is only read.
  struct Slot {
    Slot(std::string family, int weight, double nominal_size)
        : font(std::move(family), weight, nominal_size) {}
    LazyFont font;
    std::atomic<bool> settled = false;
    std::mutex opening;  // held while it opens
  };
  // The font, once the job that opens the fonts, if any, is done.
  Result<Font*> get(Slot& slot);
  // The font, opened here under the slot's lock unless it is open or known not to be.
  Result<Font*> open(Slot& slot);

  FontFinder finder_;
  TaskGroup* ahead_ = nullptr;
  Slot label_{"sans-serif", 700, 40};
  Slot report_{"sans-serif", 400, 30};
};

}  // namespace loopcheck
