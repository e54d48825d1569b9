#pragma once

#include <optional>
#include <string>

#include "common/result.hpp"
#include "picture/text.hpp"

namespace loopcheck {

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
// fontconfig configuration.
struct PictureFonts {
  FontFinder finder;
  LazyFont label{"sans-serif", 700, 40};
  LazyFont report{"sans-serif", 400, 30};

  Result<Font*> label_font() { return label.get(finder); }
  Result<Font*> report_font() { return report.get(finder); }
};

}  // namespace loopcheck
