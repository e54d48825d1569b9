/*
 * Helpers that make fonts fail on purpose. One part finds a glyph with FreeType, walks the table
 * directory of the TrueType file by hand and overwrites two bytes of that glyph. The other, the
 * sandbox, writes its own fonts.conf and points the process-wide FONTCONFIG_FILE at it until it is
 * destroyed. A path returned by add_font can go to break_glyph, so that the damage falls on a
 * copy.
 */
#include "tests/font_faults.hpp"

#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace loopcheck::testing_support {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_in_place(const std::string& path, const std::string& bytes) {
  // Asking for reading as well keeps the old content: binary output alone would truncate the file.
  // It also means that the file must already exist.
  std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// Reads up to four bytes, the most significant first: 01 02 gives 0x0102 = 258. Without the cast
// to unsigned char, a byte such as 0xFF could be sign-extended and set all the higher bits. The
// caller keeps `at + size` within `bytes`.
std::uint32_t big_endian(const std::string& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) {
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

}  // namespace

void break_glyph(const std::string& path, unsigned long code_point) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
  const FT_UInt glyph = FT_Get_Char_Index(face, code_point);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  // FreeType answers 0 for a code point the font does not map.
  ASSERT_NE(glyph, 0u);

  std::string bytes = read_file(path);
  std::size_t head = 0, loca = 0, glyf = 0;
  const std::uint32_t tables = big_endian(bytes, 4, 2);
  for (std::size_t i = 0; i < tables; ++i) {
    // A 12-byte header comes first, then 16-byte records with the tag at byte 0 and the table's
    // offset at byte 8: record 1 starts at 28 and its offset field at 36.
    const std::size_t record = 12 + 16 * i;
    const std::string tag = bytes.substr(record, 4);
    const std::size_t offset = big_endian(bytes, record + 8, 4);
    if (tag == "head") head = offset;
    if (tag == "loca") loca = offset;
    if (tag == "glyf") glyf = offset;
  }
  ASSERT_TRUE(head != 0 && loca != 0 && glyf != 0);
  // This field of head gives the form of the loca entries: 1 for 32-bit byte offsets, 0 for 16-bit
  // entries holding half the offset, so that a short entry of 300 means byte 600 of glyf.
  const bool long_offsets = big_endian(bytes, head + 50, 2) == 1;
  const std::size_t start = glyf + (long_offsets ? big_endian(bytes, loca + 4 * glyph, 4)
                                                 : big_endian(bytes, loca + 2 * glyph, 2) * 2);
  // A glyph begins with its signed contour count. 0x0FFF is positive, so the glyph still counts as
  // a simple one; a negative count would mark a composite.
  bytes[start] = 0x0F;  // 4095 contours
  bytes[start + 1] = static_cast<char>(0xFF);
  write_in_place(path, bytes);
}

Font open_font(const std::string& family, int weight, double size) {
  Result<Font> font = Font::open(family, weight, size);
  if (!font.ok()) {
    ADD_FAILURE() << font.error().message;
    std::abort();
  }
  return std::move(font).value();
}

FontconfigSandbox::FontconfigSandbox(bool with_fonts) {
  std::string pattern = ::testing::TempDir() + "fontconfig_XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  root_ = pattern;
  std::filesystem::create_directory(root_ / "fonts");
  std::ofstream config(root_ / "fonts.conf");
  config << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n";
  if (with_fonts) config << "  <dir>" << (root_ / "fonts").string() << "</dir>\n";
  config << "  <cachedir>" << (root_ / "cache").string() << "</cachedir>\n</fontconfig>\n";
  config.close();
  // Copied before setenv, which may invalidate the pointer getenv returned. An unset variable
  // leaves old_value_ empty, and the destructor then unsets it again.
  if (const char* old = ::getenv("FONTCONFIG_FILE")) old_value_ = old;
  ::setenv("FONTCONFIG_FILE", (root_ / "fonts.conf").c_str(), 1);
}

FontconfigSandbox::~FontconfigSandbox() {
  if (old_value_) {
    ::setenv("FONTCONFIG_FILE", old_value_->c_str(), 1);
  } else {
    ::unsetenv("FONTCONFIG_FILE");
  }
  std::filesystem::remove_all(root_);
}

std::string FontconfigSandbox::add_font(const std::string& source) {
  const std::filesystem::path target = root_ / "fonts" / std::filesystem::path(source).filename();
  // Without an overwrite option this throws if a font of the same file name was added before.
  std::filesystem::copy_file(source, target);
  return target.string();
}

}  // namespace loopcheck::testing_support
