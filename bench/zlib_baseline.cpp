/*
 * Supplies the zlib level 1 figures that a PNG's image data is measured against. The IDAT data is
 * joined once, then each round inflates it and deflates the result again, with only the deflating
 * on the clock. The filter bytes stay in the inflated data, so zlib compresses the very rows,
 * already filtered, that the picture holds.
 */
#include "bench/zlib_baseline.hpp"

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/bench_support.hpp"

namespace bench {
namespace {

// The concatenated data of every IDAT chunk.
std::vector<unsigned char> idat_stream(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) fail(path, "cannot open");
  std::vector<unsigned char> stream;
  unsigned char head[8];
  if (std::fread(head, 1, 8, file) != 8) fail(path, "too short");
  while (std::fread(head, 1, 8, file) == 8) {
    const std::uint32_t length = big_endian(head);
    const bool idat = std::string(reinterpret_cast<char*>(head + 4), 4) == "IDAT";
    if (idat) {
      const std::size_t at = stream.size();
      // Grows the stream first, so that the chunk is read straight into its place.
      stream.resize(at + length);
      if (std::fread(stream.data() + at, 1, length, file) != length) fail(path, "cut short");
      std::fseek(file, 4, SEEK_CUR);
    } else {
      // Skips the chunk's data and its 4-byte CRC together.
      std::fseek(file, static_cast<long>(length) + 4, SEEK_CUR);
    }
  }
  std::fclose(file);
  return stream;
}

// One pass: inflates the stream in pieces and deflates each piece at level 1 as it comes.
// Returns the seconds spent deflating and the compressed size.
std::pair<double, std::size_t> recompress(const std::string& path,
                                          std::vector<unsigned char>& stream) {
  // Pieces of 16 MiB keep a tall picture's inflated rows from being held in memory all at once.
  constexpr std::size_t kPiece = std::size_t{16} << 20;
  std::vector<unsigned char> rows(kPiece);
  std::vector<unsigned char> out(compressBound(kPiece));
  z_stream in{};
  z_stream deflater{};
  if (inflateInit(&in) != Z_OK || deflateInit(&deflater, 1) != Z_OK) fail(path, "zlib");
  in.next_in = stream.data();
  in.avail_in = static_cast<uInt>(stream.size());
  double seconds = 0;
  std::size_t compressed = 0;
  for (bool last = false; !last;) {
    in.next_out = rows.data();
    in.avail_out = static_cast<uInt>(rows.size());
    const int inflated = inflate(&in, Z_NO_FLUSH);
    if (inflated != Z_OK && inflated != Z_STREAM_END) fail(path, "IDAT does not inflate");
    last = inflated == Z_STREAM_END;
    // The clock starts after inflating, so `seconds` adds up the deflating alone.
    const auto start = Clock::now();
    deflater.next_in = rows.data();
    // Inflate may fill only part of the buffer; what it left free is not passed on.
    deflater.avail_in = static_cast<uInt>(rows.size() - in.avail_out);
    do {
      deflater.next_out = out.data();
      deflater.avail_out = static_cast<uInt>(out.size());
      // Z_FINISH on the last piece makes deflate write out what it still holds back, so the size
      // is complete.
      deflate(&deflater, last ? Z_FINISH : Z_NO_FLUSH);
      // Only the size is kept; the next call overwrites the output. A full buffer may mean that
      // more is waiting, hence the loop.
      compressed += out.size() - deflater.avail_out;
    } while (deflater.avail_out == 0);
    seconds += seconds_since(start);
  }
  inflateEnd(&in);
  deflateEnd(&deflater);
  return {seconds, compressed};
}

}  // namespace

ZlibBaseline zlib_baseline(const std::string& path, int rounds) {
  std::vector<unsigned char> stream = idat_stream(path);
  ZlibBaseline baseline;
  baseline.idat_bytes = stream.size();
  std::vector<double> times;
  for (int round = 0; round < rounds; ++round) {
    const auto [seconds, bytes] = recompress(path, stream);
    times.push_back(seconds);
    // The input and level are the same in each round, so the size is too, and the last one serves.
    baseline.zlib_bytes = bytes;
  }
  baseline.zlib_seconds = median(times);
  return baseline;
}

}  // namespace bench
