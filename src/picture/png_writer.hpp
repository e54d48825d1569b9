#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/result.hpp"
#include "common/task_group.hpp"

namespace loopcheck {

// Supplies picture row `row`, asked for in order 0, 1, ..., height - 1: width * 3 RGB bytes that
// stay valid until the next call.
using RowSource = std::function<const std::uint8_t*(std::uint32_t row)>;

// Rows are coded in pieces of about this many bytes once a picture's rows take more than eight
// pieces: large enough that the pieces' seams cost next to nothing, small enough to keep the
// pieces in flight in a few megabytes.
inline constexpr std::size_t kPngPieceBytes = std::size_t{1} << 20;

// Whether write_png codes a picture of this size in pieces.
bool png_coded_in_pieces(std::uint32_t width, std::uint32_t height,
                         std::size_t piece_bytes = kPngPieceBytes);

// Creates `path`, or empties it, and writes the picture as an 8-bit RGB PNG with only the IHDR,
// IDAT and IEND chunks. Rows are asked for in order on the calling thread. A picture of more
// than eight pieces of about `piece_bytes` (at least one row each) is coded in such pieces, as
// jobs of `pool`; a smaller one is coded on the calling thread as its rows come. The file depends
// on the rows and the piece size alone, not on the threads. On failure the file holds what was
// written.
Status write_png(ThreadPool& pool, const std::string& path, std::uint32_t width,
                 std::uint32_t height, const RowSource& rows,
                 std::size_t piece_bytes = kPngPieceBytes);

}  // namespace loopcheck
