#pragma once
// zlib at its fastest level on the very rows a PNG file holds: the baseline that the picture's
// size and time are judged against.

#include <cstddef>
#include <string>

namespace bench {

struct ZlibBaseline {
  std::size_t idat_bytes = 0;  // the file's own compressed stream
  std::size_t zlib_bytes = 0;  // zlib level 1 on the same filtered rows
  double zlib_seconds = 0;     // the median time zlib took, the rows already in memory
};

// Inflates the IDAT stream of the PNG file at `path` piece by piece and compresses the filtered
// rows again with zlib level 1 (the settings of compress2), timing only the compression; takes
// the median of `rounds`. Exits the benchmark when the file cannot be read.
ZlibBaseline zlib_baseline(const std::string& path, int rounds);

}  // namespace bench
