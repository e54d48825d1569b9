#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/result.hpp"

namespace loopcheck {

// Supplies picture row `row`, asked for in order 0, 1, ..., height - 1: width * 3 RGB bytes that
// stay valid until the next call.
using RowSource = std::function<const std::uint8_t*(std::uint32_t row)>;

// What a source knows of rows that repeat: `same` is asked, after a row has been supplied,
// whether that row holds the same pixels as the row `period` above it; the writer may then code
// it as it coded that row. Without a period nothing is asked.
struct RowRepeats {
  std::uint32_t period = 0;
  std::function<bool(std::uint32_t row)> same;
};

// Creates `path`, or writes over it in place and cuts it to the new length, and writes the
// picture as an 8-bit RGB PNG with only the IHDR, IDAT and IEND chunks, one row at a time. On
// failure the file holds what was written.
Status write_png(const std::string& path, std::uint32_t width, std::uint32_t height,
                 const RowSource& rows, const RowRepeats& repeats = {});

}  // namespace loopcheck
