/*
 * Exercises line buffering through a capture string, then real descriptors for failure and
 * success. The capture shows exactly when bytes leave the buffer, while the descriptors bring in
 * the system call and its errno.
 */
#include "common/writer.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>

namespace loopcheck {
namespace {

TEST(Writer, CompleteLinesGoOutAtOnceAndAPartialLineWaits) {
  std::string emitted;
  Writer out(emitted);

  EXPECT_TRUE(out.print("Testing "));
  EXPECT_EQ(emitted, "");
  EXPECT_TRUE(out.print("Path: 1 2 3 1 \nIs A"));
  EXPECT_EQ(emitted, "Testing Path: 1 2 3 1 \n");
  EXPECT_TRUE(out.print(" Good Loop \n\n"));
  EXPECT_EQ(emitted, "Testing Path: 1 2 3 1 \nIs A Good Loop \n\n");
  EXPECT_TRUE(out.print("tail"));
  EXPECT_TRUE(out.flush());
  EXPECT_EQ(emitted, "Testing Path: 1 2 3 1 \nIs A Good Loop \n\ntail");
}

TEST(Writer, AFailedWriteSticksAndKeepsTheOsError) {
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  Writer out(full);

  // Succeeds even on a full device, because without a line feed nothing is written yet; the next
  // print is the first to reach the device.
  EXPECT_TRUE(out.print("no line feed yet"));
  EXPECT_FALSE(out.print("\n"));
  EXPECT_TRUE(out.failed());
  EXPECT_EQ(out.error_code(), ENOSPC);
  EXPECT_FALSE(out.print("more\n"));
  EXPECT_FALSE(out.flush());
  EXPECT_EQ(describe_os_error(ENOSPC), "No space left on device (os error 28)");
  ::close(full);
}

TEST(Writer, WritesEveryByteToADescriptor) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  {
    Writer out(fds[1]);
    EXPECT_TRUE(out.print("Starting"));
    EXPECT_TRUE(out.print("...\nJob"));
    EXPECT_TRUE(out.flush());
  }
  ::close(fds[1]);
  char buffer[64];
  // One read is enough: both writes, 15 bytes in all, already sit in the pipe, whose write end is
  // closed.
  const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
  ::close(fds[0]);
  ASSERT_GT(got, 0);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(got)), "Starting...\nJob");
}

}  // namespace
}  // namespace loopcheck
