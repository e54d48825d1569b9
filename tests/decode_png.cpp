/*
 * Reads PNG files back for the tests, at two levels. decode_png lets libpng check and decode the
 * picture into RGB bytes, while png_chunk_types and inflate_image_data walk the chunks by hand to
 * show the file's layout and its raw filtered rows. libpng reports errors by longjmp, so its calls
 * sit in two small functions that return false, and the file, the reader and the pixel buffer
 * belong to their caller. The header must be read before the rows, as it gives the buffer its
 * size.
 */
#include "tests/decode_png.hpp"

#include <png.h>
#include <zlib.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

namespace loopcheck {

namespace {

// Tall test pictures exceed libpng's default limit of a million rows.
constexpr std::uint32_t kMaxSide = 0x7FFFFFFF;

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Owns libpng's read and info structures.
class Reader {
 public:
  Reader() : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning)) {
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~Reader() {
    // Either creation may have failed: without png_ there is nothing to free, and without info_
    // libpng is given a null in its place.
    if (png_ != nullptr)
      png_destroy_read_struct(&png_, info_ != nullptr ? &info_ : nullptr, nullptr);
  }
  // A copy would destroy the same libpng structures twice.
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  bool ready() const { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  // libpng requires that an error handler does not return. The jump lands at the setjmp made last
  // on this structure, so a function that calls libpng must set its own first.
  [[noreturn]] static void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
  static void on_warning(png_structp, png_const_charp) {}

  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Reads the header; false unless it describes an 8-bit RGB non-interlaced picture. Holds nothing
// with a destructor, as libpng's errors longjmp back here.
bool read_header(png_structp png, png_infop info, std::FILE* file, std::uint32_t* width,
                 std::uint32_t* height) {
  // setjmp gives 0 when called directly and 1 when on_error jumps back, so a libpng error in the
  // calls below ends here as false.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  // Must come before png_read_info, which checks the header's sides against these limits.
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_read_info(png, info);
  *width = png_get_image_width(png, info);
  *height = png_get_image_height(png, info);
  // These conditions guarantee three bytes per pixel and a single pass over the rows, which
  // read_rows relies on.
  return png_get_bit_depth(png, info) == 8 && png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB &&
         png_get_interlace_type(png, info) == PNG_INTERLACE_NONE;
}

// Reads the rows into `rgb` and the rest of the file up to IEND.
bool read_rows(png_structp png, png_infop info, std::uint8_t* rgb, std::uint32_t width,
               std::uint32_t height) {
  // Set again because the jump target from read_header died when that function returned.
  if (setjmp(png_jmpbuf(png))) return false;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  for (std::uint32_t row = 0; row < height; ++row) {
    png_read_row(png, rgb + row * row_bytes, nullptr);
  }
  // Reading on to the end makes damage after the last row fail the decoding too.
  png_read_end(png, info);
  return true;
}

// The bytes 0, 0, 1, 2 give 258. Each is widened before its shift, as a byte of 128 or more
// shifted by 24 would overflow a signed int.
std::uint32_t read_big_endian(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
         static_cast<std::uint32_t>(bytes[2]) << 8 | static_cast<std::uint32_t>(bytes[3]);
}

}  // namespace

loopcheck::Rgb DecodedPng::at(int column, int row) const {
  // In a picture 10 wide, column 1 of row 2 starts at (2 * 10 + 1) * 3 = 63.
  const std::size_t offset =
      (static_cast<std::size_t>(row) * width + static_cast<std::size_t>(column)) * 3;
  return {rgb.at(offset), rgb.at(offset + 1), rgb.at(offset + 2)};
}

std::optional<DecodedPng> decode_png(const std::string& path) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (file == nullptr) return std::nullopt;
  Reader reader;
  if (!reader.ready()) return std::nullopt;
  DecodedPng decoded;
  if (!read_header(reader.png(), reader.info(), file.get(), &decoded.width, &decoded.height)) {
    return std::nullopt;
  }
  // Widened first so that the product is not computed in 32 bits; read_rows writes exactly this
  // many bytes.
  decoded.rgb.resize(static_cast<std::size_t>(decoded.width) * decoded.height * 3);
  if (!read_rows(reader.png(), reader.info(), decoded.rgb.data(), decoded.width, decoded.height)) {
    return std::nullopt;
  }
  return decoded;
}

std::vector<std::string> png_chunk_types(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P',  'N',  'G',
                                                              '\r', '\n', 0x1A, '\n'};
  std::vector<std::string> types;
  // The size is tested first because std::equal reads eight bytes; a missing file reads as empty
  // and stops here as well.
  if (bytes.size() < kSignature.size() ||
      !std::equal(kSignature.begin(), kSignature.end(), bytes.begin(),
                  [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); })) {
    return types;
  }
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = kSignature.size();
  // Each chunk: a 4-byte length, a 4-byte type, the data and a 4-byte CRC.
  while (bytes.size() - at >= 12) {
    const std::uint32_t length = read_big_endian(data + at);
    // Recorded before the length is checked, so a last chunk whose data is cut off is still
    // listed.
    types.emplace_back(bytes.substr(at + 4, 4));
    if (bytes.size() - at - 12 < length) break;
    // A first chunk with 13 data bytes starts at 8, so the next one starts at 8 + 12 + 13 = 33.
    at += 12 + static_cast<std::size_t>(length);
  }
  return types;
}

std::optional<std::vector<std::uint8_t>> inflate_image_data(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::uint8_t> compressed;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  // Adding to `at` instead of subtracting it from the size keeps a file shorter than eight bytes
  // from wrapping around.
  for (std::size_t at = 8; bytes.size() >= at + 12;) {
    const std::uint32_t length = read_big_endian(data + at);
    if (bytes.size() - at - 12 < length) return std::nullopt;
    // One zlib stream may be split over several IDAT chunks at any byte, so their data is joined
    // before inflating.
    if (bytes.compare(at + 4, 4, "IDAT") == 0) {
      compressed.insert(compressed.end(), data + at + 8, data + at + 8 + length);
    }
    at += 12 + static_cast<std::size_t>(length);
  }
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return std::nullopt;
  std::vector<std::uint8_t> inflated;
  stream.next_in = compressed.data();
  stream.avail_in = static_cast<uInt>(compressed.size());
  int status = Z_OK;
  // A stream that is cut short also ends the loop: with no input left, inflate makes no progress
  // and returns Z_BUF_ERROR.
  while (status == Z_OK) {
    std::uint8_t out[1 << 16];
    stream.next_out = out;
    stream.avail_out = sizeof out;
    status = inflate(&stream, Z_NO_FLUSH);
    // Only the part of `out` that inflate filled is kept.
    inflated.insert(inflated.end(), out, out + (sizeof out - stream.avail_out));
  }
  // Input left after the stream's end means extra bytes in the IDAT data, which counts as a
  // failure.
  const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
  inflateEnd(&stream);
  if (!whole) return std::nullopt;
  return inflated;
}

}  // namespace loopcheck
