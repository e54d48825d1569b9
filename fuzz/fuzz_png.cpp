// Arbitrary bytes as a picture: a size, then rows made by a few ops (flat colours, sparse marks,
// noise, copies of the row 1, 2, 3, 40 or 80 above, with or without a change), so that rows
// repeat at many periods, in runs long and short. The file written is read back chunk by chunk
// (lengths, CRCs, the header), its image data inflated by zlib and unfiltered: it must give back
// every pixel. The input's last byte sets how many rows the writer codes in a piece, so that
// pieces of one row, of a few rows and of the usual size all meet rows that repeat across them,
// and the period at which rows are told to repeat the rows above them (none, 1, 2, 3, 40 or 80).
// The writer runs on one thread and on three, and must write the same file; it runs with no row
// told to repeat as well, and both files must give back every pixel.

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "picture/png/png_writer.hpp"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

// Reads the input a byte at a time; past its end, zeros.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  bool done() const { return at_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

using Row = std::vector<std::uint8_t>;

std::vector<Row> make_rows(Input& input) {
  // Mostly narrow pictures, which run fast; a first byte of 0xFF asks for rows wider than
  // deflate's window, in a picture just tall enough for rows to repeat the row 40 above.
  const bool wide = input.next() == 0xFF;
  const std::size_t width = 1 + input.next() % 64 + (wide ? 11'000 : 0);
  std::size_t height = 1 + input.next() + std::size_t{input.next() & 0x01u} * 256;
  if (wide) height = std::min<std::size_t>(height, 48);
  const std::size_t row_bytes = width * 3;
  std::uint32_t noise = static_cast<std::uint32_t>(width * 31 + height);
  std::vector<Row> rows;
  while (rows.size() < height) {
    // An op and how many rows it makes; once the input is used up, copies of the row 40 above.
    const std::uint8_t op = input.done() ? 0x7B : input.next();
    const std::size_t times = 1 + op / 8 % 16;
    for (std::size_t t = 0; t < times && rows.size() < height; ++t) {
      Row row(row_bytes);
      switch (op % 8) {
        case 0:  // a flat colour
          std::fill(row.begin(), row.end(), op);
          break;
        case 1:  // marks on a flat colour
          for (std::size_t i = 0; i < row_bytes; ++i) row[i] = i % (1 + op % 37) == 0 ? op : 38;
          break;
        case 2:  // noise
          for (std::uint8_t& byte : row) {
            byte = static_cast<std::uint8_t>((noise = noise * 1103515245u + 12345u) >> 16);
          }
          break;
        default: {  // a copy of a row above, now and then with one byte changed
          static constexpr std::size_t kPeriods[] = {1, 2, 3, 40, 80};
          const std::size_t period = kPeriods[(op / 8 + op % 8) % 5];
          if (rows.size() >= period) row = rows[rows.size() - period];
          if (op >= 0xF0) row[op % row_bytes] ^= 0x55;
        }
      }
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

std::uint32_t big_endian(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
}

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  check(file != nullptr);
  std::uint8_t buffer[1 << 16];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  std::fclose(file);
  return bytes;
}

int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The file: the signature, IHDR as written, IDAT chunks one after the other, IEND at the end;
// every CRC right. Returns the image data.
std::vector<std::uint8_t> image_data(const std::vector<std::uint8_t>& file, std::size_t width,
                                     std::size_t height) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  check(file.size() >= 8 && std::memcmp(file.data(), kSignature, 8) == 0);
  std::vector<std::uint8_t> data;
  std::size_t at = 8;
  std::string previous;
  bool ended = false;
  while (at < file.size()) {
    check(!ended && file.size() - at >= 12);
    const std::uint32_t length = big_endian(&file[at]);
    check(length <= file.size() - at - 12);
    const std::uint8_t* type = &file[at + 4];
    const std::uint8_t* body = &file[at + 8];
    const auto crc = static_cast<std::uint32_t>(crc32(crc32(0, type, 4), body, length));
    check(big_endian(body + length) == crc);
    const std::string name(type, type + 4);
    if (previous.empty()) {
      check(name == "IHDR" && length == 13);
      check(big_endian(body) == width && big_endian(body + 4) == height);
      static constexpr std::uint8_t kRest[5] = {8, 2, 0, 0, 0};
      check(std::memcmp(body + 8, kRest, 5) == 0);
    } else if (name == "IDAT") {
      check(previous == "IHDR" || previous == "IDAT");
      data.insert(data.end(), body, body + length);
    } else {
      check(name == "IEND" && length == 0 && previous == "IDAT");
      ended = true;
    }
    at += 12 + length;
    previous = name;
  }
  check(ended);
  return data;
}

// The file gives back every pixel of `rows`.
void check_pixels(const std::vector<std::uint8_t>& file, const std::vector<Row>& rows) {
  const std::size_t height = rows.size();
  const std::size_t row_bytes = rows[0].size();
  const std::size_t width = row_bytes / 3;
  const std::vector<std::uint8_t> compressed = image_data(file, width, height);
  std::vector<std::uint8_t> filtered((row_bytes + 1) * height + 1);
  uLongf length = static_cast<uLongf>(filtered.size());
  check(uncompress(filtered.data(), &length, compressed.data(),
                   static_cast<uLong>(compressed.size())) == Z_OK);
  check(length == (row_bytes + 1) * height);

  Row above(row_bytes, 0), pixels(row_bytes);
  for (std::size_t r = 0; r < height; ++r) {
    const std::uint8_t* line = &filtered[r * (row_bytes + 1)];
    const std::uint8_t type = line[0];
    check(type <= 4);
    for (std::size_t i = 0; i < row_bytes; ++i) {
      const int a = i >= 3 ? pixels[i - 3] : 0;
      const int b = above[i];
      const int c = i >= 3 ? above[i - 3] : 0;
      const int predictor = type == 0   ? 0
                            : type == 1 ? a
                            : type == 2 ? b
                            : type == 3 ? (a + b) / 2
                                        : paeth(a, b, c);
      pixels[i] = static_cast<std::uint8_t>(line[1 + i] + predictor);
    }
    check(pixels == rows[r]);
    above.swap(pixels);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  const std::vector<Row> rows = make_rows(input);
  const std::size_t height = rows.size();
  const std::size_t row_bytes = rows[0].size();
  const std::size_t width = row_bytes / 3;
  static const std::string path = "/tmp/fuzz_png_" + std::to_string(::getpid()) + ".png";
  const std::uint8_t last = size > 0 ? data[size - 1] : 0;
  const std::size_t piece_bytes =
      last >= 200 ? loopcheck::kPngPieceBytes : (1 + last % 100) * (row_bytes + 1);
  static constexpr std::uint32_t kPeriods[] = {0, 1, 2, 3, 40, 80};
  const std::uint32_t period = kPeriods[last / 7 % 6];
  // On one thread and on several, the same file; with rows told to repeat and without.
  static loopcheck::ThreadPool one_thread(1);
  static loopcheck::ThreadPool threads(3);
  for (const std::uint32_t told : {std::uint32_t{0}, period}) {
    const loopcheck::RowSource source = [&](std::uint32_t row) -> loopcheck::SourceRow {
      const bool repeats = told > 0 && row >= told && rows[row] == rows[row - told];
      return {rows[row].data(), repeats};
    };
    std::vector<std::uint8_t> files[2];
    for (int pool = 0; pool < 2; ++pool) {
      const loopcheck::Status written = loopcheck::write_png(
          pool == 0 ? one_thread : threads, path, static_cast<std::uint32_t>(width),
          static_cast<std::uint32_t>(height), source, told, piece_bytes);
      check(written.ok());
      files[pool] = read_file(path);
      ::unlink(path.c_str());
    }
    check(files[0] == files[1]);
    check_pixels(files[0], rows);
  }
  return 0;
}
