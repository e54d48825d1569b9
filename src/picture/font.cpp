#include "picture/font.hpp"

#include <cmath>
#include <utility>

namespace loopcheck {
namespace {

// The em is this fraction of the nominal size; the rest is line spacing.
constexpr double kEmPerNominal = 1.0 / 1.24;
// The part of an em a glyph's box reaches above the text box.
constexpr double kBoxRisePerEm = 0.24;
// Larger fonts would only make absurd glyph boxes.
constexpr double kMaxNominalSize = 10000;

std::string describe_style(int weight) {
  if (weight == 400) return "normal";
  if (weight == 700) return "bold";
  return "weight " + std::to_string(weight);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

Result<Font> Font::open(const std::string& family, int weight, double nominal_size) {
  FontFinder finder;
  return open(finder, family, weight, nominal_size);
}

Result<Font> Font::open(FontFinder& finder, const std::string& family, int weight,
                        double nominal_size) {
  const std::string wanted = "family " + quoted(family) + " (" + describe_style(weight) + ")";
  if (!(nominal_size >= 1 && nominal_size <= kMaxNominalSize)) {
    return Error{"font: cannot use size " + std::to_string(nominal_size) + " for " + wanted};
  }
  const std::optional<FontLocation> location = finder.find(family, weight);
  if (!location) return Error{"font: no font found for " + wanted};

  Font font;
  font.file_ = location->file;
  font.em_ = nominal_size * kEmPerNominal;
  Result<FontFace> face = FontFace::load(*location, font.em_);
  if (!face) {
    return Error{"font: cannot load " + quoted(location->file) + " for " + wanted + ": " +
                 face.error().message};
  }
  font.box_size_ = static_cast<int>(std::lround(nominal_size));
  font.box_rise_ = static_cast<int>(std::floor(kBoxRisePerEm * font.em_));
  const double baseline = font.baseline();
  const double whole = std::floor(baseline);
  font.baseline_rows_ = static_cast<int>(whole);
  // FreeType's y axis points up, so moving the glyph down the fraction is a negative shift.
  const long baseline_shift = -std::lround((baseline - whole) * 64);
  font.glyphs_ =
      std::make_unique<GlyphCache>(std::move(face).value(), baseline_shift, location->file);
  return font;
}

void PictureFonts::open_ahead() {
  if (ahead_) return;
  // Without a second thread, the fonts open when first asked for.
  opener_ = HelperThread::if_possible([this] {
    // Failures stay in the fonts, to be reported when they are asked for. Every thread that
    // waits for a font goes on as soon as it is open, all at once: waiting for the thread to
    // end, and then for one waiter to let the next go on, took 0.1 to 0.3 ms more.
    const auto open = [this](LazyFont& font, std::exception_ptr& failure,
                             std::atomic<bool>& opened) {
      // Once the label font has thrown, nothing more is opened.
      if (!label_failure_) {
        try {
          [[maybe_unused]] const Result<Font*> got = font.get(finder_);
        } catch (...) {
          failure = std::current_exception();
        }
      }
      opened.store(true, std::memory_order_release);
      opened.notify_all();
    };
    open(label_, label_failure_, label_opened_);
    open(report_, report_failure_, opened_);
  });
  ahead_ = opener_.joinable();
}

void PictureFonts::wait(const std::atomic<bool>& opened) {
  if (ahead_) {
    // From now on the font is only read.
    opened.wait(false, std::memory_order_acquire);
  } else if (!ready_.load(std::memory_order_acquire)) {
    const std::lock_guard lock(waiting_);
    if (!ready_.load(std::memory_order_relaxed)) {
      if (model_ != nullptr) finder_ = std::exchange(model_, nullptr)->finder_for_another_thread();
      ready_.store(true, std::memory_order_release);
    }
  }
  // What the opener threw reaches every thread that asks for a font it opened or after it.
  if (label_failure_) std::rethrow_exception(label_failure_);
  if (&opened == &opened_ && report_failure_) std::rethrow_exception(report_failure_);
}

}  // namespace loopcheck
