#pragma once

#include <sys/uio.h>

#include <string>
#include <string_view>

namespace loopcheck {

// Line-buffered text output. Every print hands its complete lines to the sink at once, in as
// few system calls as possible; a trailing partial line waits for a later print or flush. The
// first failure sticks: later prints do nothing and report failure, so a stage can stop early
// and main can report the cause.
class Writer {
 public:
  // Writes to the file descriptor `fd`, which stays owned by the caller.
  explicit Writer(int fd);
  // Appends every emitted byte to `capture` instead of a file; used by tests.
  explicit Writer(std::string& capture);
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool print(std::string_view text);
  // Emits a pending partial line.
  bool flush();

  bool failed() const { return error_ != 0; }
  // The errno of the failed write, or 0.
  int error_code() const { return error_; }

 private:
  bool emit(std::string_view first, std::string_view second);

  int fd_ = -1;
  std::string* capture_ = nullptr;
  std::string pending_;
  int error_ = 0;
};

// Writes every byte of `parts` to `fd`, going on after short and interrupted writes; returns 0, or
// the errno of the write that failed. Changes `parts` as it goes.
int write_all(int fd, iovec* parts, int count);

// "Broken pipe (os error 32)": the operating system's text for an errno and its number.
std::string describe_os_error(int error_code);

}  // namespace loopcheck
