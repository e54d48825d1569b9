#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/result.hpp"

namespace loopcheck {

// Supplies picture row `row`, asked for in order 0, 1, ..., height - 1: width * 3 RGB bytes that
// stay valid until the next call.
using RowSource = std::function<const std::uint8_t*(std::uint32_t row)>;

// Rows are coded in pieces of about this many bytes, on as many threads as there are cores (up
// to four), once a picture's rows take more than eight pieces: large enough that the pieces'
// seams cost next to nothing, small enough to keep the pieces in flight in a few megabytes.
inline constexpr std::size_t kPngPieceBytes = std::size_t{1} << 20;

// Whether write_png codes a picture of this size in pieces.
bool png_coded_in_pieces(std::uint32_t width, std::uint32_t height,
                         std::size_t piece_bytes = kPngPieceBytes);

// A picture's file and the coders' memory made ready before its rows are: the file is created or
// emptied and its header written on another thread from the start, and a small picture's coders
// are set up, so that the rows are coded as soon as they are there.
class PngWriter {
 public:
  PngWriter(const std::string& path, std::uint32_t width, std::uint32_t height,
            std::size_t piece_bytes = kPngPieceBytes);
  ~PngWriter();
  PngWriter(const PngWriter&) = delete;
  PngWriter& operator=(const PngWriter&) = delete;

  // Writes the picture's rows, as write_png does; once.
  Status write(const RowSource& rows, std::uint32_t rows_apart = 0);

 private:
  struct Ready;
  std::unique_ptr<Ready> ready_;
};

// Creates `path`, or empties it, and writes the picture as an 8-bit RGB PNG with only the IHDR,
// IDAT and IEND chunks. Rows are asked for in order on the calling thread. A picture of more
// than eight pieces of about `piece_bytes` (at least one row each) is coded in such pieces on
// several threads. A smaller one is coded as its rows come, and its first `rows_apart` rows (when
// there are 64 or more) in a part of their own on a second thread meanwhile: those rows must stay
// valid and unchanged until the call returns. The file depends on the rows, the piece size and
// the rows apart alone. On failure the file holds what was written.
Status write_png(const std::string& path, std::uint32_t width, std::uint32_t height,
                 const RowSource& rows, std::size_t piece_bytes = kPngPieceBytes,
                 std::uint32_t rows_apart = 0);

}  // namespace loopcheck
