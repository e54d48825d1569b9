#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/result.hpp"

namespace loopcheck {

// Supplies picture row `row`, asked for in order 0, 1, ..., height - 1: width * 3 RGB bytes that
// stay valid until the next call.
using RowSource = std::function<const std::uint8_t*(std::uint32_t row)>;

// Creates `path`, or empties it, and writes the picture as an 8-bit RGB PNG with only the IHDR,
// IDAT and IEND chunks, one row at a time. On failure the file holds what was written.
Status write_png(const std::string& path, std::uint32_t width, std::uint32_t height,
                 const RowSource& rows);

}  // namespace loopcheck
