/*
 * Buffers text up to its last line feed and sends it either to a string or to a descriptor.
 * Printing joins the held partial line with the new complete lines in one gathered write, and the
 * write loop carries that through interruptions and short writes. Nothing is flushed on
 * destruction, so a caller must flush to get a last partial line out.
 */
#include "common/writer.hpp"

#include <sys/uio.h>

#include <cerrno>
#include <cstring>

namespace loopcheck {

Writer::Writer(int fd) : fd_(fd) {}

Writer::Writer(std::string& capture) : capture_(&capture) {}

bool Writer::print(std::string_view text) {
  if (failed()) return false;
  const std::size_t last_line_feed = text.rfind('\n');
  if (last_line_feed == std::string_view::npos) {
    pending_ += text;
    return true;
  }
  // With "Starting" pending, printing "...\nJob" emits "Starting" and "...\n" together, then holds
  // "Job". `pending_` may change only after the emit, which reads from it.
  if (!emit(pending_, text.substr(0, last_line_feed + 1))) return false;
  pending_.assign(text.substr(last_line_feed + 1));
  return true;
}

bool Writer::flush() {
  if (failed()) return false;
  if (pending_.empty()) return true;
  if (!emit(pending_, {})) return false;
  pending_.clear();
  return true;
}

bool Writer::emit(std::string_view first, std::string_view second) {
  if (capture_ != nullptr) {
    capture_->append(first);
    capture_->append(second);
    return true;
  }
  iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                    {const_cast<char*>(second.data()), second.size()}};
  error_ = write_all(fd_, parts, 2);
  return error_ == 0;
}

int write_all(int fd, iovec* parts, int count) {
  // Dropping empty leading parts means a later result of 0 cannot stem from an empty request.
  while (count > 0 && parts->iov_len == 0) {
    ++parts;
    --count;
  }
  while (count > 0) {
    const ssize_t written = ::writev(fd, parts, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // No progress on a non-empty request: retrying could loop forever.
    if (written == 0) return EIO;
    // A short write: skip what went out and retry with the rest.
    auto left = static_cast<std::size_t>(written);
    // With parts of 8 and 4 bytes and 10 written, the first part is skipped and the second resumes
    // 2 bytes in.
    while (count > 0 && left >= parts->iov_len) {
      left -= parts->iov_len;
      ++parts;
      --count;
    }
    if (count > 0) {
      parts->iov_base = static_cast<char*>(parts->iov_base) + left;
      parts->iov_len -= left;
    }
  }
  return 0;
}

std::string describe_os_error(int error_code) {
  return std::string(std::strerror(error_code)) + " (os error " + std::to_string(error_code) + ")";
}

}  // namespace loopcheck
