#include "picture/text/font.hpp"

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

void PictureFonts::open_ahead(TaskGroup& group) {
  ahead_ = &group;
  group.run([this] {
    [[maybe_unused]] const Result<Font*> label = open(label_);
    [[maybe_unused]] const Result<Font*> report = open(report_);
    return Status();
  });
}

Result<Font*> PictureFonts::get(Slot& slot) {
  if (!slot.settled.load(std::memory_order_acquire)) {
    // The job that opens the fonts, if any, is waited for as a whole, not at the font's lock:
    // woken as that lock is let go, this thread would often take the job's CPU before the job
    // ends. What the job threw is thrown here.
    if (ahead_ != nullptr) {
      [[maybe_unused]] const Status opened = ahead_->wait();
    }
    return open(slot);
  }
  return slot.font.get(finder_);
}

Result<Font*> PictureFonts::open(Slot& slot) {
  const std::lock_guard lock(slot.opening);
  Result<Font*> opened = slot.font.get(finder_);
  slot.settled.store(true, std::memory_order_release);
  return opened;
}

}  // namespace loopcheck
