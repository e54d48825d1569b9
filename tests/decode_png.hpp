#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "picture/raster/canvas.hpp"

namespace loopcheck {

// A decoded 8-bit RGB picture.
struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // width * 3 bytes per row, rows top-down
  // The colour of one pixel, which must lie inside the picture.
  loopcheck::Rgb at(int column, int row) const;
};

// Reads an 8-bit RGB non-interlaced PNG with libpng, checking every CRC; nullopt when the file is
// missing or not such a PNG.
std::optional<DecodedPng> decode_png(const std::string& path);

// The chunk types in file order, e.g. {"IHDR","IDAT","IEND"}; empty when the file is missing or
// lacks the PNG signature.
std::vector<std::string> png_chunk_types(const std::string& path);

// The image data of the file, inflated by zlib: the filtered rows, when the zlib stream is whole,
// its checksum right and nothing follows it; nullopt otherwise.
std::optional<std::vector<std::uint8_t>> inflate_image_data(const std::string& path);

}  // namespace loopcheck
