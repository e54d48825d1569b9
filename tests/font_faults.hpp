#pragma once

#include <string>

namespace loopcheck::testing_support {

// The whole content of a file, or "" when it cannot be read.
std::string read_file(const std::string& path);

// Overwrites a file's bytes from the start without truncating or replacing it, so that its
// folder, and a fontconfig cache of that folder, still look current.
void write_in_place(const std::string& path, const std::string& bytes);

// Gives the glyph of `code_point` in the TrueType file at `path` a contour count FreeType
// rejects, leaving the rest of the font, and so its loading, intact. Fails the test if the font
// has no such glyph or its tables cannot be found.
void break_glyph(const std::string& path, unsigned long code_point);

}  // namespace loopcheck::testing_support
