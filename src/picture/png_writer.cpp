#include "picture/png_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "common/big_buffer.hpp"
#include "common/writer.hpp"
#include "picture/adler32.hpp"

namespace loopcheck {
namespace {

// PNG stores sizes as 31-bit numbers.
constexpr std::uint32_t kMaxPngSide = 0x7FFFFFFF;
// Compressed data goes out in IDAT chunks of this size, through one write each.
constexpr std::size_t kChunkData = 1 << 16;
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

// Chooses the filter of a row that differs from the one above (which is coded as Up, all zeros)
// and writes the filtered row, filter type first, into `out`: one pass estimates None, Sub and
// Up together. Paeth and Average are left out: on flat colours with smooth edges they seldom
// beat the better of Sub and Up, and they cost most of the time.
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

// A PNG file in the making: chunks framed and checksummed, output written as it fills.
class PngFile {
 public:
  explicit PngFile(int fd) : fd_(fd), chunk_(allocate_big(kChunkFrame + kChunkData)) {}

  // errno of the first failed write, or 0.
  int error() const { return error_; }
  // The bytes written so far.
  std::uint64_t written() const { return written_; }

  bool write_signature_and_header(std::uint32_t width, std::uint32_t height) {
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::memcpy(data(), kSignature, sizeof kSignature);
    if (!write_all(data(), sizeof kSignature)) return false;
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
  std::uint8_t* data() { return bytes() + 8; }

  // Frames `size` bytes at data() as a chunk of `type` and writes it.
  bool emit(const char* type, std::size_t size) {
    std::uint8_t* start = bytes();
    put_u32(start, static_cast<std::uint32_t>(size));
    std::memcpy(start + 4, type, 4);
    const auto crc = static_cast<std::uint32_t>(crc32(0, start + 4, static_cast<uInt>(size + 4)));
    put_u32(start + 8 + size, crc);
    return write_all(start, size + kChunkFrame);
  }

 private:
  bool write_all(std::uint8_t* bytes, std::size_t size) {
    iovec part{bytes, size};
    error_ = loopcheck::write_all(fd_, &part, 1);
    if (error_ == 0) written_ += size;
    return error_ == 0;
  }

  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(chunk_.get()); }

  int fd_;
  int error_ = 0;
  std::uint64_t written_ = 0;
  BigBuffer chunk_;
};

// A filtered row as the coder coded it, kept to code a row that repeats it without its bytes.
struct CodedRow {
  bool valid = false;
  bool zeros = false;              // a row equal to the one above: coded by add_zeros_after
  bool entry_zero = false;         // whether the byte coded before it was a zero
  bool exit_zero = false;          // whether its own last byte was
  std::size_t size = 0;            // filtered bytes
  std::uint32_t adler = 1;         // their Adler-32, from 1
  std::size_t bit_count = 0;       // the code's length
  std::vector<std::uint8_t> bits;  // the code, least significant bit first
};

// Deflate, specialised for filtered rows: they are mostly runs of zeros between a few other
// bytes, so a run-length coder with the fixed Huffman code compresses them several times faster
// than a general-purpose deflate at its fastest level, at some cost in size. The whole picture is
// one fixed-code block in a zlib stream, written as IDAT chunks as it fills.
class RowDeflater {
 public:
  explicit RowDeflater(PngFile& png) : png_(png) {
    build_tables();
    out_ = png_.data();
    // The zlib header: deflate with a 32K window, fastest compression; then the block header,
    // final block, fixed Huffman codes.
    out_[used_++] = 0x78;
    out_[used_++] = 0x01;
    put(1, 1);
    put(1, 2);
  }

  bool add(const std::uint8_t* data, std::size_t size) {
    adler_ = adler32_update(adler_, data, size);
    // Long rows go in pieces, each sure to fit into one chunk.
    while (size > 0) {
      const std::size_t piece = std::min(size, kPiece);
      if (!make_room(piece + piece / 8)) return false;
      Bits bits = load();
      code(bits, data, piece);
      keep(bits);
      data += piece;
      size -= piece;
    }
    return true;
  }

  // The same as add() for rows of at most one piece, keeping the row's code in `row`.
  bool add_kept(const std::uint8_t* data, std::size_t size, CodedRow& row) {
    if (size > kPiece) {
      row.valid = false;
      return add(data, size);
    }
    row.valid = true;
    row.zeros = false;
    row.entry_zero = last_was_zero_;
    row.size = size;
    row.adler = adler32_update(1, data, size);
    // Coded on its own from a whole byte, the row's code is the same string of bits; it is
    // coded where there is room for the worst case and kept at the size it takes.
    scratch_.resize(std::max(scratch_.size(), size + size / 8 + 16));
    Bits bits{scratch_.data(), 0, 0, last_was_zero_};
    code(bits, data, size);
    row.exit_zero = bits.last_was_zero;
    row.bit_count = static_cast<std::size_t>(bits.out - scratch_.data()) * 8 +
                    static_cast<std::size_t>(bits.count);
    for (; bits.count > 0; bits.count -= 8, bits.pending >>= 8) {
      *bits.out++ = static_cast<std::uint8_t>(bits.pending);
    }
    row.bits.assign(scratch_.data(), bits.out);
    return add_again(row);
  }

  // Codes again a row kept by add_kept; the byte coded last must be a zero exactly when it was
  // before that row.
  bool add_again(const CodedRow& row) {
    if (!make_room(row.size + row.size / 8)) return false;
    adler_ = static_cast<std::uint32_t>(
        adler32_combine(adler_, row.adler, static_cast<z_off_t>(row.size)));
    Bits bits = load();
    const std::uint8_t* in = row.bits.data();
    std::size_t left = row.bit_count;
    for (; left >= 32; left -= 32, in += 4) {
      bits.put(static_cast<std::uint32_t>(in[0]) | static_cast<std::uint32_t>(in[1]) << 8 |
                   static_cast<std::uint32_t>(in[2]) << 16 |
                   static_cast<std::uint32_t>(in[3]) << 24,
               32);
    }
    if (left > 0) {
      std::uint32_t tail = 0;
      for (std::size_t k = 0; k * 8 < left; ++k)
        tail |= static_cast<std::uint32_t>(in[k]) << (8 * k);
      bits.put(tail & ((std::uint32_t{1} << left) - 1), static_cast<int>(left));
    }
    bits.last_was_zero = row.exit_zero;
    keep(bits);
    return true;
  }

  bool last_was_zero() const { return last_was_zero_; }

  // The same as add() for the byte `lead` followed by `zeros` zero bytes, without the bytes.
  bool add_zeros_after(std::uint8_t lead, std::size_t zeros) {
    adler_ = adler32_zeros(adler32_update(adler_, &lead, 1), zeros);
    if (!make_room(2)) return false;
    Bits bits = load();
    code(bits, &lead, 1);
    keep(bits);
    while (zeros > 0) {
      const std::size_t piece = std::min(zeros, kPiece);
      // A match code of at most 18 bits for every 258 zeros.
      if (!make_room(piece / 100 + 2)) return false;
      bits = load();
      put_zeros(bits, piece);
      keep(bits);
      zeros -= piece;
    }
    return true;
  }

  // Ends the block and the stream and sends what is left.
  bool finish() {
    put(codes_[kEndOfBlock], lengths_[kEndOfBlock]);
    // The last bits, padded with zeros to a whole byte.
    for (; bit_count_ > 0; bit_count_ -= 8, bits_ >>= 8) {
      out_[used_++] = static_cast<std::uint8_t>(bits_);
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
      out_[used_++] = static_cast<std::uint8_t>(adler_ >> shift);
    }
    return used_ == 0 || png_.emit("IDAT", used_);
  }

 private:
  static constexpr std::size_t kMinMatch = 3;
  static constexpr std::size_t kMaxMatch = 258;
  static constexpr int kEndOfBlock = 256;
  // Bytes are coded this many at a time at most.
  static constexpr std::size_t kPiece = 1 << 14;
  // Room kept free in a chunk beyond a piece's worst case: the bits still pending, the odd
  // literal and match before a run, and the end of the stream.
  static constexpr std::size_t kSlack = 64;

  static std::uint32_t reversed(std::uint32_t code, int length) {
    std::uint32_t result = 0;
    for (int i = 0; i < length; ++i) result |= ((code >> i) & 1u) << (length - 1 - i);
    return result;
  }

  // The fixed literal/length code, bit-reversed for output, and the length symbols with their
  // extra bits for every match length.
  void build_tables() {
    for (int symbol = 0; symbol < 288; ++symbol) {
      int length;
      std::uint32_t code;
      if (symbol < 144) {
        length = 8;
        code = 0x30u + static_cast<std::uint32_t>(symbol);
      } else if (symbol < 256) {
        length = 9;
        code = 0x190u + static_cast<std::uint32_t>(symbol - 144);
      } else if (symbol < 280) {
        length = 7;
        code = static_cast<std::uint32_t>(symbol - 256);
      } else {
        length = 8;
        code = 0xC0u + static_cast<std::uint32_t>(symbol - 280);
      }
      codes_[static_cast<std::size_t>(symbol)] = reversed(code, length);
      lengths_[static_cast<std::size_t>(symbol)] = length;
    }
    static constexpr int kBase[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                      15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                      67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr int kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                       2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    for (int index = 0; index < 29; ++index) {
      const int end = index + 1 < 29 ? kBase[index + 1] : 259;
      for (int length = kBase[index]; length < end && length <= 258; ++length) {
        // Length 258 has a symbol of its own, though 227 plus five extra bits could reach it.
        if (length == 258 && index != 28) continue;
        const auto symbol = static_cast<std::size_t>(257 + index);
        MatchCode& match = match_codes_[static_cast<std::size_t>(length)];
        match.bits = codes_[symbol] |
                     (static_cast<std::uint32_t>(length - kBase[index]) << lengths_[symbol]);
        // The distance follows: code 0 (a distance of 1) in five bits.
        match.length = lengths_[symbol] + kExtra[index] + 5;
      }
    }
  }

  struct Bits;

  // Sends the chunk unless `bytes` more, the most the next piece can take, fit into it, so
  // that the coding loops need not check.
  bool make_room(std::size_t bytes) {
    if (used_ + bytes + kSlack > kChunkData) {
      if (!png_.emit("IDAT", used_)) return false;
      used_ = 0;
    }
    return true;
  }

  // Codes `size` bytes, every one of them, at worst, a nine-bit literal.
  void code(Bits& bits, const std::uint8_t* data, std::size_t size) const {
    std::size_t i = 0;
    while (i < size) {
      if (data[i] != 0) {
        bits.last_was_zero = false;
        // Three literals together take at most 27 bits: putting them as one code keeps the
        // bit position out of their work.
        if (size - i >= 3 && data[i + 1] != 0 && data[i + 2] != 0) {
          const std::uint8_t a = data[i], b = data[i + 1], c = data[i + 2];
          const int ab = lengths_[a] + lengths_[b];
          bits.put(codes_[a] | codes_[b] << lengths_[a] | codes_[c] << ab, ab + lengths_[c]);
          i += 3;
          continue;
        }
        bits.put(codes_[data[i]], lengths_[data[i]]);
        ++i;
        continue;
      }
      const std::size_t run = zero_run(data + i, size - i);
      i += run;
      put_zeros(bits, run);
    }
  }

  // The coder's state, held in locals while bytes are coded, and put back.
  Bits load() const { return {out_ + used_, bits_, bit_count_, last_was_zero_}; }
  void keep(const Bits& bits) {
    used_ = static_cast<std::size_t>(bits.out - out_);
    bits_ = bits.pending;
    bit_count_ = bits.count;
    last_was_zero_ = bits.last_was_zero;
  }

  // Codes `run` zero bytes.
  void put_zeros(Bits& bits, std::size_t run) const {
    if (run == 0) return;
    // A match copies the byte before it, so a run starts with a literal zero unless the stream
    // already ends with one.
    if (!bits.last_was_zero) {
      bits.put(codes_[0], lengths_[0]);
      --run;
      bits.last_was_zero = true;
    }
    while (run >= kMinMatch) {
      const std::size_t length = std::min(run, kMaxMatch);
      bits.put(match_codes_[length].bits, match_codes_[length].length);
      run -= length;
    }
    for (; run > 0; --run) bits.put(codes_[0], lengths_[0]);
  }

  static std::size_t zero_run(const std::uint8_t* data, std::size_t size) {
    std::size_t run = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (size - run >= 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + run));
      const auto zeros = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)));
      if (zeros != 0xFFFF) return run + static_cast<std::size_t>(__builtin_ctz(~zeros));
      run += 16;
    }
#endif
    while (size - run >= 8) {
      std::uint64_t word;
      std::memcpy(&word, data + run, 8);
      if (word != 0) return run + static_cast<std::size_t>(__builtin_ctzll(word) / 8);
      run += 8;
    }
    while (run < size && data[run] == 0) ++run;
    return run;
  }

  // Bits on their way out, least significant first, where the next whole byte goes, and
  // whether the last byte coded was a zero.
  struct Bits {
    std::uint8_t* out;
    std::uint64_t pending;
    int count;
    bool last_was_zero;

    void put(std::uint32_t code, int length) {
      pending |= static_cast<std::uint64_t>(code) << count;
      count += length;
      if (count >= 32) {
        out[0] = static_cast<std::uint8_t>(pending);
        out[1] = static_cast<std::uint8_t>(pending >> 8);
        out[2] = static_cast<std::uint8_t>(pending >> 16);
        out[3] = static_cast<std::uint8_t>(pending >> 24);
        out += 4;
        pending >>= 32;
        count -= 32;
      }
    }
  };

  void put(std::uint32_t code, int length) {
    Bits bits = load();
    bits.put(code, length);
    keep(bits);
  }

  struct MatchCode {
    std::uint32_t bits = 0;
    int length = 0;
  };

  PngFile& png_;
  std::uint8_t* out_ = nullptr;
  std::size_t used_ = 0;
  std::uint64_t bits_ = 0;
  int bit_count_ = 0;
  bool last_was_zero_ = false;
  std::uint32_t adler_ = 1;
  std::vector<std::uint8_t> scratch_;  // where add_kept codes a row
  std::array<std::uint32_t, 288> codes_{};
  std::array<int, 288> lengths_{};
  std::array<MatchCode, kMaxMatch + 1> match_codes_{};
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
                 const RowSource& rows, const RowRepeats& repeats) {
  if (width == 0 || height == 0 || width > kMaxPngSide || height > kMaxPngSide ||
      width > (kMaxPngSide - 1) / 3) {
    return Error{"image encoding: cannot encode a picture of " + std::to_string(width) + " x " +
                 std::to_string(height) + " pixels; PNG allows 1 to " +
                 std::to_string(kMaxPngSide) + " each way"};
  }
  // An existing file is written over in place and cut to the new length once done, which
  // costs less than emptying it first; a failure cuts it to what was written, too.
  File file(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (file.fd() < 0) {
    return Error{"input/output: cannot create \"" + path + "\": " + describe_os_error(errno)};
  }
  struct stat info {};
  const bool regular = ::fstat(file.fd(), &info) == 0 && S_ISREG(info.st_mode);
  PngFile png(file.fd());
  const auto cut = [&] {
    return !regular || ::ftruncate(file.fd(), static_cast<off_t>(png.written())) == 0;
  };
  const auto io_error = [&](const char* action, int error) -> Status {
    [[maybe_unused]] const bool ignored = cut();
    return Error{"input/output: cannot " + std::string(action) + " \"" + path +
                 "\": " + describe_os_error(error)};
  };
  if (!png.write_signature_and_header(width, height)) return io_error("write", png.error());
  RowDeflater deflater(png);
  const std::size_t row_bytes = std::size_t{width} * 3;
  std::vector<std::uint8_t> above(row_bytes, 0);
  std::vector<std::uint8_t> filtered(row_bytes + 1);
  // The last `period` rows' codes, when the source tells of repeats: a row that repeats the one
  // `period` above, after a row that did too, filters as that row did.
  const bool told = repeats.period > 0 && repeats.same;
  std::vector<CodedRow> kept(told ? repeats.period : 0);
  bool previous_same = false;
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* pixels = rows(row);
    if (pixels == nullptr) {
      [[maybe_unused]] const bool ignored = cut();
      return Error{"image encoding: no data for a picture row"};
    }
    const bool same = told && row >= repeats.period && repeats.same(row);
    CodedRow* slot = told ? &kept[row % repeats.period] : nullptr;
    bool added;
    if (same && previous_same && slot->valid &&
        (slot->zeros || slot->entry_zero == deflater.last_was_zero())) {
      // Equal to the row above exactly when the row it repeats was.
      if (slot->zeros) {
        added = deflater.add_zeros_after(kUp, row_bytes);
      } else {
        std::memcpy(above.data(), pixels, row_bytes);
        added = deflater.add_again(*slot);
      }
    } else if (std::memcmp(pixels, above.data(), row_bytes) == 0) {
      // A row equal to the one above filters to nothing but zeros.
      added = deflater.add_zeros_after(kUp, row_bytes);
      if (slot != nullptr) {
        slot->valid = true;
        slot->zeros = true;
      }
    } else {
      filter_row(pixels, above.data(), row_bytes, filtered.data());
      std::memcpy(above.data(), pixels, row_bytes);
      added = slot != nullptr ? deflater.add_kept(filtered.data(), filtered.size(), *slot)
                              : deflater.add(filtered.data(), filtered.size());
    }
    if (!added) return io_error("write", png.error());
    previous_same = same;
  }
  if (!deflater.finish() || !png.emit("IEND", 0)) return io_error("write", png.error());
  if (!cut()) return io_error("write", errno);
  // A failed close can be the first sign that written data did not reach the disk.
  if (file.close() != 0) return io_error("write", errno);
  return {};
}

}  // namespace loopcheck
