#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/result.hpp"
#include "common/task_group.hpp"

namespace loopcheck {

// A picture row as the stage that makes it gives it: width * 3 RGB bytes that stay valid until
// the next row is asked for, or none where it cannot be made; and whether they are the bytes of
// the row a repeat period above, which the writer then need not read.
struct SourceRow {
  // A row's pixels alone make a row that is not said to repeat.
  SourceRow(const std::uint8_t* row_pixels = nullptr, bool same = false)
      : pixels(row_pixels), repeats(same) {}
  const std::uint8_t* pixels;
  bool repeats;
};

// Supplies picture row `row`, asked for in order 0, 1, ..., height - 1.
using RowSource = std::function<SourceRow(std::uint32_t row)>;

// Rows are coded in pieces of about this many bytes once a picture's rows take more than eight
// pieces: large enough that the pieces' seams cost next to nothing, small enough to keep the
// pieces in flight in a few megabytes.
inline constexpr std::size_t kPngPieceBytes = std::size_t{1} << 20;

// Creates `path`, or empties it, and writes the picture as an 8-bit RGB PNG with only the IHDR,
// IDAT and IEND chunks. Rows are asked for in order on the calling thread; a row may say that it
// repeats the row `repeat_period` above (none may where that is 0), and such rows reuse that
// row's code. A picture of more than eight pieces of about `piece_bytes` (at least one row each)
// is coded in such pieces, as jobs of `pool` where it has more than one thread; a smaller one is
// one piece. Where not as jobs, rows are coded on the calling thread as they come. The file
// depends on the rows, the rows said to repeat, the piece size and `most_rows` alone, not on the
// threads nor on which coder codes which piece. `most_rows` bounds how many rows a coder numbers
// before it starts its table again, which a test makes small. On failure the file holds what was
// written.
Status write_png(ThreadPool& pool, const std::string& path, std::uint32_t width,
                 std::uint32_t height, const RowSource& rows, std::uint32_t repeat_period = 0,
                 std::size_t piece_bytes = kPngPieceBytes, std::uint32_t most_rows = 0xFFFFFFFF);

}  // namespace loopcheck
