#include "picture/png_writer.hpp"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <vector>

#include "common/writer.hpp"

namespace loopcheck {

namespace {

// PNG stores sizes as 31-bit numbers.
constexpr std::uint32_t kMaxPngSide = 0x7FFFFFFF;
// Output is gathered into blocks this large: libpng hands over chunk headers, data and CRCs as
// separate small pieces.
constexpr std::size_t kOutputBlock = 1 << 16;

// Everything libpng's callbacks need; lives in write_png, outside the setjmp frame.
struct Session {
  int fd = -1;
  std::vector<std::uint8_t> pending;
  int write_error = 0;        // errno of a failed write, or 0
  std::string library_error;  // libpng's message when it gave up
  const RowSource* rows = nullptr;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Writes all of `size` bytes, retrying short and interrupted writes; false with errno set.
bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (written == 0) {
      errno = EIO;
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool flush_pending(Session& session) {
  if (!write_all(session.fd, session.pending.data(), session.pending.size())) {
    session.write_error = errno;
    return false;
  }
  session.pending.clear();
  return true;
}

Session& session_of(png_structp png) { return *static_cast<Session*>(png_get_io_ptr(png)); }

// libpng's calls below must not return when they fail, so the handlers leave through longjmp;
// encode() is the only frame they unwind into, and it holds nothing with a destructor.
[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  auto* session = static_cast<Session*>(png_get_error_ptr(png));
  session->library_error = message != nullptr ? message : "unknown error";
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t size) {
  Session& session = session_of(png);
  session.pending.insert(session.pending.end(), data, data + size);
  if (session.pending.size() >= kOutputBlock && !flush_pending(session)) {
    png_error(png, "write failed");
  }
}

void on_flush(png_structp) {}

// Runs the whole libpng encoding; false when libpng or a callback gave up.
bool encode(png_structp png, png_infop info, Session* session) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, session, on_write, on_flush);
  // The default limit of a million rows is far below what tall pictures need.
  png_set_user_limits(png, kMaxPngSide, kMaxPngSide);
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_IHDR(png, info, session->width, session->height, 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (std::uint32_t row = 0; row < session->height; ++row) {
    const std::uint8_t* data = (*session->rows)(row);
    if (data == nullptr) png_error(png, "no data for a picture row");
    png_write_row(png, data);
  }
  png_write_end(png, nullptr);
  return true;
}

// Owns the libpng write and info structures.
class Encoder {
 public:
  explicit Encoder(Session& session)
      : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, &session, on_error, on_warning)) {
    if (png_ != nullptr) info_ = png_create_info_struct(png_);
  }
  ~Encoder() {
    if (png_ != nullptr) png_destroy_write_struct(&png_, info_ != nullptr ? &info_ : nullptr);
  }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  bool ready() const { return png_ != nullptr && info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// Closes a descriptor that an error path abandons.
struct FileCloser {
  void operator()(const int* fd) const { ::close(*fd); }
};

}  // namespace

Status write_png(const std::string& path, std::uint32_t width, std::uint32_t height,
                 const RowSource& rows) {
  if (width == 0 || height == 0 || width > kMaxPngSide || height > kMaxPngSide) {
    return Error{"image encoding: cannot encode a picture of " + std::to_string(width) + " x " +
                 std::to_string(height) + " pixels; PNG allows 1 to " +
                 std::to_string(kMaxPngSide) + " each way"};
  }
  const auto io_error = [&](const char* action, int error) -> Status {
    return Error{"input/output: cannot " + std::string(action) + " \"" + path +
                 "\": " + describe_os_error(error)};
  };
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return io_error("create", errno);
  std::unique_ptr<int, FileCloser> closer(&fd);

  Session session;
  session.fd = fd;
  session.rows = &rows;
  session.width = width;
  session.height = height;
  session.pending.reserve(kOutputBlock + 8192);
  {
    Encoder encoder(session);
    if (!encoder.ready()) return Error{"image encoding: cannot set up libpng"};
    if (!encode(encoder.png(), encoder.info(), &session)) {
      if (session.write_error != 0) return io_error("write", session.write_error);
      return Error{"image encoding: " + session.library_error};
    }
  }
  if (!flush_pending(session)) return io_error("write", session.write_error);
  closer.release();
  // A failed close can be the first sign that written data did not reach the disk.
  if (::close(fd) != 0) return io_error("write", errno);
  return {};
}

}  // namespace loopcheck
