#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "picture/text/font.hpp"

namespace loopcheck::testing_support {

// The font, or a failed test and an end to the run: every test that asks needs it.
Font open_font(const std::string& family, int weight, double size);

// The whole content of a file, or "" when it cannot be read.
std::string read_file(const std::string& path);

// Overwrites a file's bytes from the start without truncating or replacing it, so that its
// folder, and a fontconfig cache of that folder, still look current.
void write_in_place(const std::string& path, const std::string& bytes);

// Gives the glyph of `code_point` in the TrueType file at `path` a contour count FreeType
// rejects, leaving the rest of the font, and so its loading, intact. Fails the test if the font
// has no such glyph or its tables cannot be found.
void break_glyph(const std::string& path, unsigned long code_point);

// Points fontconfig at a configuration of its own for the life of the object: an empty one, or
// one that knows only the fonts added to it.
class FontconfigSandbox {
 public:
  explicit FontconfigSandbox(bool with_fonts);
  ~FontconfigSandbox();
  FontconfigSandbox(const FontconfigSandbox&) = delete;
  FontconfigSandbox& operator=(const FontconfigSandbox&) = delete;

  // Copies a font file into the sandbox's font folder; returns the copy's path.
  std::string add_font(const std::string& source);

 private:
  std::filesystem::path root_;
  std::optional<std::string> old_value_;
};

}  // namespace loopcheck::testing_support
