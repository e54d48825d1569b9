#include "picture/png_writer.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/writer.hpp"

namespace loopcheck {
namespace {

// PNG stores sizes as 31-bit numbers.
constexpr std::uint32_t kMaxPngSide = 0x7FFFFFFF;
// Compressed data goes out in IDAT chunks of this size, through one write each.
constexpr std::size_t kChunkData = 1 << 18;
constexpr std::size_t kChunkFrame = 12;  // length, type and CRC around a chunk's data

enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2 };

void put_u32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

// How far a filtered byte is from zero, read as a signed byte: the usual estimate of how well a
// filtered row compresses is the sum of these.
inline unsigned magnitude(std::uint8_t byte) { return byte < 128 ? byte : 256u - byte; }

// Chooses a row's filter adaptively and writes the filtered row, filter type first, into `out`.
// A row equal to the one above costs one comparison; any other row one pass that estimates None,
// Sub and Up together. Paeth and Average are left out: on flat colours with smooth edges they
// seldom beat the better of Sub and Up, and they cost most of the time.
void filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                std::uint8_t* out) {
  if (std::memcmp(row, above, size) == 0) {
    out[0] = kUp;
    std::memset(out + 1, 0, size);
    return;
  }
  unsigned none = 0, sub = 0, up = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t left = i >= 3 ? row[i - 3] : 0;
    none += magnitude(row[i]);
    sub += magnitude(static_cast<std::uint8_t>(row[i] - left));
    up += magnitude(static_cast<std::uint8_t>(row[i] - above[i]));
  }
  std::uint8_t* filtered = out + 1;
  if (sub <= up && sub <= none) {
    out[0] = kSub;
    for (std::size_t i = 0; i < size; ++i) {
      filtered[i] = static_cast<std::uint8_t>(row[i] - (i >= 3 ? row[i - 3] : 0));
    }
  } else if (up <= none) {
    out[0] = kUp;
    for (std::size_t i = 0; i < size; ++i)
      filtered[i] = static_cast<std::uint8_t>(row[i] - above[i]);
  } else {
    out[0] = kNone;
    std::memcpy(filtered, row, size);
  }
}

// A PNG file in the making: chunks framed and checksummed, output written as it fills.
class PngFile {
 public:
  explicit PngFile(int fd) : fd_(fd) { chunk_.resize(kChunkFrame + kChunkData); }

  // errno of the first failed write, or 0.
  int error() const { return error_; }

  bool write_signature_and_header(std::uint32_t width, std::uint32_t height) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (!write_all(kSignature, sizeof kSignature)) return false;
    std::uint8_t header[13];
    put_u32(header, width);
    put_u32(header + 4, height);
    header[8] = 8;   // bits per channel
    header[9] = 2;   // truecolour RGB
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering
    header[12] = 0;  // no interlace
    std::memcpy(data(), header, sizeof header);
    return emit("IHDR", sizeof header);
  }

  // The space for a chunk's data.
  std::uint8_t* data() { return chunk_.data() + 8; }

  // Frames `size` bytes at data() as a chunk of `type` and writes it.
  bool emit(const char* type, std::size_t size) {
    std::uint8_t* start = chunk_.data();
    put_u32(start, static_cast<std::uint32_t>(size));
    std::memcpy(start + 4, type, 4);
    const auto crc = static_cast<std::uint32_t>(crc32(0, start + 4, static_cast<uInt>(size + 4)));
    put_u32(start + 8 + size, crc);
    return write_all(start, size + kChunkFrame);
  }

 private:
  bool write_all(const std::uint8_t* bytes, std::size_t size) {
    while (size > 0) {
      const ssize_t written = ::write(fd_, bytes, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        error_ = errno;
        return false;
      }
      if (written == 0) {
        error_ = EIO;
        return false;
      }
      bytes += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  }

  int fd_;
  int error_ = 0;
  std::vector<std::uint8_t> chunk_;
};

// Owns a zlib deflate stream.
class Deflater {
 public:
  Deflater() {
    ready_ = deflateInit2(&stream_, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~Deflater() {
    if (ready_) deflateEnd(&stream_);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  bool ready() const { return ready_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ready_ = false;
};

// Closes the file on every path; a failed close counts as a failed write.
class File {
 public:
  explicit File(int fd) : fd_(fd) {}
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  int fd() const { return fd_; }
  int close() {
    const int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

}  // namespace

Status write_png(const std::string& path, std::uint32_t width, std::uint32_t height,
                 const RowSource& rows) {
  if (width == 0 || height == 0 || width > kMaxPngSide || height > kMaxPngSide ||
      width > (kMaxPngSide - 1) / 3) {
    return Error{"image encoding: cannot encode a picture of " + std::to_string(width) + " x " +
                 std::to_string(height) + " pixels; PNG allows 1 to " +
                 std::to_string(kMaxPngSide) + " each way"};
  }
  const auto io_error = [&](const char* action, int error) -> Status {
    return Error{"input/output: cannot " + std::string(action) + " \"" + path +
                 "\": " + describe_os_error(error)};
  };
  File file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.fd() < 0) return io_error("create", errno);

  PngFile png(file.fd());
  Deflater deflater;
  if (!deflater.ready()) return Error{"image encoding: cannot set up zlib"};
  if (!png.write_signature_and_header(width, height)) return io_error("write", png.error());

  const std::size_t row_bytes = std::size_t{width} * 3;
  std::vector<std::uint8_t> above(row_bytes, 0);
  std::vector<std::uint8_t> filtered(row_bytes + 1);
  z_stream& stream = deflater.stream();
  stream.next_out = png.data();
  stream.avail_out = kChunkData;

  // Feeds `flush` through zlib, sending every full chunk on its way.
  const auto pump = [&](int flush) -> Status {
    for (;;) {
      const int result = deflate(&stream, flush);
      if (result == Z_STREAM_ERROR) return Error{"image encoding: zlib failed"};
      if (stream.avail_out == 0) {
        if (!png.emit("IDAT", kChunkData)) return io_error("write", png.error());
        stream.next_out = png.data();
        stream.avail_out = kChunkData;
        continue;
      }
      if (flush == Z_FINISH ? result == Z_STREAM_END : stream.avail_in == 0) return {};
    }
  };

  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* pixels = rows(row);
    if (pixels == nullptr) return Error{"image encoding: no data for a picture row"};
    filter_row(pixels, above.data(), row_bytes, filtered.data());
    std::memcpy(above.data(), pixels, row_bytes);
    stream.next_in = filtered.data();
    stream.avail_in = static_cast<uInt>(filtered.size());
    if (Status pumped = pump(Z_NO_FLUSH); !pumped) return pumped;
  }
  if (Status pumped = pump(Z_FINISH); !pumped) return pumped;
  const std::size_t rest = kChunkData - stream.avail_out;
  if (rest > 0 && !png.emit("IDAT", rest)) return io_error("write", png.error());
  if (!png.emit("IEND", 0)) return io_error("write", png.error());
  // A failed close can be the first sign that written data did not reach the disk.
  if (file.close() != 0) return io_error("write", errno);
  return {};
}

}  // namespace loopcheck
