#include "picture/png_writer.hpp"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/writer.hpp"
#include "picture/deflate.hpp"

namespace loopcheck {
namespace {

// PNG stores sizes as 31-bit numbers.
constexpr std::uint32_t kMaxPngSide = 0x7FFFFFFF;

enum Filter : std::uint8_t { kNone = 0, kSub = 1, kUp = 2 };

void put_u32(std::uint8_t* out, std::uint32_t value) {
  out[0] = static_cast<std::uint8_t>(value >> 24);
  out[1] = static_cast<std::uint8_t>(value >> 16);
  out[2] = static_cast<std::uint8_t>(value >> 8);
  out[3] = static_cast<std::uint8_t>(value);
}

// How far a filtered byte is from zero, read as a signed byte: the usual estimate of how well a
// filtered row compresses is the sum of these.
inline unsigned magnitude(std::uint8_t byte) { return std::min<unsigned>(byte, 256u - byte); }

// out[k] = a[k] - b[k] for k < size, byte by byte; `out` overlaps neither.
void subtract(const std::uint8_t* a, const std::uint8_t* b, std::size_t size, std::uint8_t* out) {
  std::size_t k = 0;
#if defined(__SSE2__)
  for (; k + 16 <= size; k += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_sub_epi8(x, y));
  }
#endif
  for (; k < size; ++k) out[k] = static_cast<std::uint8_t>(a[k] - b[k]);
}

// Chooses the filter of a row and writes the filtered row, filter type first, into `out`: one
// pass estimates None, Sub and Up together. Paeth and Average are left out: on flat colours with
// smooth edges they seldom beat the better of Sub and Up, and they cost most of the time.
void filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                std::uint8_t* out) {
  const std::size_t head = std::min<std::size_t>(size, 3);
  std::uint64_t none = 0, sub = 0, up = 0;
  for (std::size_t i = 0; i < head; ++i) {
    none += magnitude(row[i]);
    sub += magnitude(row[i]);
    up += magnitude(static_cast<std::uint8_t>(row[i] - above[i]));
  }
  std::size_t i = head;
#if defined(__SSE2__)
  // Sixteen bytes at a time: a byte's magnitude is the smaller of it and its negation, and the
  // sum of absolute differences against zero adds sixteen of them up.
  const __m128i zero = _mm_setzero_si128();
  const auto magnitudes = [zero](__m128i bytes) {
    return _mm_sad_epu8(_mm_min_epu8(bytes, _mm_sub_epi8(zero, bytes)), zero);
  };
  __m128i nones = zero, subs = zero, ups = zero;
  for (; i + 16 <= size; i += 16) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i - 3));
    const __m128i over = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
    nones = _mm_add_epi64(nones, magnitudes(here));
    subs = _mm_add_epi64(subs, magnitudes(_mm_sub_epi8(here, left)));
    ups = _mm_add_epi64(ups, magnitudes(_mm_sub_epi8(here, over)));
  }
  const auto add_lanes = [](__m128i sums) {
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
    return lanes[0] + lanes[1];
  };
  none += add_lanes(nones);
  sub += add_lanes(subs);
  up += add_lanes(ups);
#endif
  for (; i < size; ++i) {
    none += magnitude(row[i]);
    sub += magnitude(static_cast<std::uint8_t>(row[i] - row[i - 3]));
    up += magnitude(static_cast<std::uint8_t>(row[i] - above[i]));
  }
  std::uint8_t* filtered = out + 1;
  if (sub <= up && sub <= none) {
    out[0] = kSub;
    std::memcpy(filtered, row, head);
    subtract(row + head, row, size - head, filtered + head);
  } else if (up <= none) {
    out[0] = kUp;
    subtract(row, above, size, filtered);
  } else {
    out[0] = kNone;
    std::memcpy(filtered, row, size);
  }
}

// A PNG file in the making: chunks framed and checksummed, each sent by one write.
class PngFile {
 public:
  explicit PngFile(int fd) : fd_(fd) {}

  // errno of the first failed write, or 0.
  int error() const { return error_; }

  bool write_signature_and_header(std::uint32_t width, std::uint32_t height) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    iovec part{const_cast<std::uint8_t*>(kSignature), sizeof kSignature};
    error_ = write_all(fd_, &part, 1);
    if (error_ != 0) return false;
    std::uint8_t header[13];
    put_u32(header, width);
    put_u32(header + 4, height);
    header[8] = 8;   // bits per channel
    header[9] = 2;   // truecolour RGB
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering
    header[12] = 0;  // no interlace
    return write_chunk("IHDR", header, sizeof header);
  }

  bool write_chunk(const char* type, const std::uint8_t* data, std::size_t size) {
    std::uint8_t head[8];
    put_u32(head, static_cast<std::uint32_t>(size));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = libdeflate_crc32(0, head + 4, 4);
    if (size > 0) crc = libdeflate_crc32(crc, data, size);
    std::uint8_t tail[4];
    put_u32(tail, crc);
    iovec parts[3] = {
        {head, sizeof head}, {const_cast<std::uint8_t*>(data), size}, {tail, sizeof tail}};
    error_ = write_all(fd_, parts, 3);
    return error_ == 0;
  }

 private:
  int fd_;
  int error_ = 0;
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

// Rows are compared with the row this many above: the report's lines are 40 rows apart, and in
// a tall picture most lines draw, within the picture's width, what the line above drew.
constexpr std::uint32_t kRepeatPeriod = 40;
// The rows kept for that comparison, as pixels and filtered, take at most this many bytes; wider
// pictures compare each row with the row above only.
constexpr std::size_t kMaxKeptBytes = std::size_t{16} << 20;

}  // namespace

Status write_png(const std::string& path, std::uint32_t width, std::uint32_t height,
                 const RowSource& rows) {
  if (width == 0 || height == 0 || width > kMaxPngSide || height > kMaxPngSide ||
      width > (kMaxPngSide - 1) / 3) {
    return Error{"image encoding: cannot encode a picture of " + std::to_string(width) + " x " +
                 std::to_string(height) + " pixels; PNG allows 1 to " +
                 std::to_string(kMaxPngSide) + " each way"};
  }
  File file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.fd() < 0) {
    return Error{"input/output: cannot create \"" + path + "\": " + describe_os_error(errno)};
  }
  PngFile png(file.fd());
  const auto write_error = [&](int error) -> Status {
    return Error{"input/output: cannot write \"" + path + "\": " + describe_os_error(error)};
  };
  if (!png.write_signature_and_header(width, height)) return write_error(png.error());
  const std::size_t row_bytes = std::size_t{width} * 3;
  const std::size_t filtered_bytes = row_bytes + 1;
  RowDeflater deflater(filtered_bytes, [&png](const std::uint8_t* data, std::size_t size) {
    return png.write_chunk("IDAT", data, size);
  });

  // The last `period` rows, row r at r % period, as pixels and as filtered, with rows of zeros
  // standing for those above the picture, as they do for filtering. A row's filtered bytes
  // depend only on it and the row above, and its code copies only from them and from the rows
  // above that its matches reach. So a row that repeats the row a period above, after n rows
  // that did the same, has that row's filtered bytes, and so do the n - 1 rows above it: the
  // coder adds that row's code again, while its block lasts, if its matches reach no further.
  const bool keep_period = (row_bytes + filtered_bytes) * kRepeatPeriod <= kMaxKeptBytes;
  const std::size_t period = keep_period ? kRepeatPeriod : 1;
  const std::size_t history = std::min(deflater.history_rows(), period - 1);
  std::vector<std::uint8_t> kept(period * row_bytes, 0);
  std::vector<std::uint8_t> filtered(period * filtered_bytes, 0);
  std::vector<RowDeflater::RowId> coded(period);
  std::vector<const std::uint8_t*> before(history);
  std::size_t repeats_in_a_row = 0;
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* pixels = rows(row);
    if (pixels == nullptr) return Error{"image encoding: no data for a picture row"};
    const std::size_t slot = row % period;
    std::uint8_t* kept_pixels = kept.data() + slot * row_bytes;
    std::uint8_t* kept_filtered = filtered.data() + slot * filtered_bytes;
    RowDeflater::RowId& id = coded[slot];
    const bool repeats = std::memcmp(pixels, kept_pixels, row_bytes) == 0;
    repeats_in_a_row = repeats ? std::min(repeats_in_a_row + 1, history + 2) : 0;
    bool added;
    if (repeats_in_a_row >= 2 && deflater.can_add_again(id, repeats_in_a_row - 2)) {
      added = deflater.add_again(id, kept_filtered);
    } else {
      const std::size_t above = (row + period - 1) % period;
      filter_row(pixels, kept.data() + above * row_bytes, row_bytes, kept_filtered);
      const std::size_t count = std::min<std::size_t>(history, row);
      for (std::size_t back = 1; back <= count; ++back) {
        before[back - 1] = filtered.data() + (row + period - back) % period * filtered_bytes;
      }
      added = deflater.add(kept_filtered, before.data(), count, &id);
    }
    if (!added) return write_error(png.error());
    if (!repeats) std::memcpy(kept_pixels, pixels, row_bytes);
  }
  if (!deflater.finish() || !png.write_chunk("IEND", nullptr, 0)) {
    return write_error(png.error());
  }
  // A failed close can be the first sign that written data did not reach the disk.
  if (file.close() != 0) return write_error(errno);
  return {};
}

}  // namespace loopcheck
