// End-to-end runs of the built executable in temporary folders.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/run_loopcheck.hpp"
#include "tests/worked_example.hpp"

namespace loopcheck {
namespace {

using testing_support::kWorkedExample;
using testing_support::RunOptions;
using testing_support::RunOutcome;
using testing_support::StdoutTo;
using testing_support::TempDir;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The output of a complete run ends with the timing line, whose value varies.
void expect_complete_run(const RunOutcome& run, const std::string& before_timing) {
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.err, "");
  ASSERT_GE(run.out.size(), before_timing.size());
  EXPECT_EQ(run.out.substr(0, before_timing.size()), before_timing);
  const std::string timing = run.out.substr(before_timing.size());
  EXPECT_TRUE(std::regex_match(
      timing, std::regex("Algorithm took [0-9]+(\\.[0-9]*[1-9])?(s|ms|\xc2\xb5s|ns)\\.\n")))
      << timing;
}

TEST(Run, PrintsTheWholeTraceAndReportOfTheWorkedExample) {
  TempDir dir;
  dir.write("Data.txt", kWorkedExample);
  expect_complete_run(testing_support::run_loopcheck(dir.path()),
                      testing_support::kWorkedExampleOutputBeforeDrawing +
                          "Graph saved to graph.png\n"
                          "Job done...\n");
}

TEST(Run, EmptyMissingAndNonUtf8DataFilesAllRunToTheEnd) {
  const char* const kEmptyRun =
      "Starting...\nList of loops:\n\nGraph saved to graph.png\nJob done...\n";
  {
    TempDir dir;
    expect_complete_run(testing_support::run_loopcheck(dir.path()), kEmptyRun);
  }
  for (const std::string content : {"", "1:2\n2:1\n", "1:2\n1,2\xff\n"}) {
    TempDir dir;
    dir.write("Data.txt", content);
    expect_complete_run(testing_support::run_loopcheck(dir.path()), kEmptyRun);
  }
}

// The timing line measures the search and its trace alone: a data file that takes a tenth of a
// second or more to read, with a node line of three million connections that the walk never
// leaves, and a walk of three nodes, has a search of microseconds; a busy machine may stretch it
// by some milliseconds, never to the reading's time.
TEST(Run, AMalformedNumberStopsBeforeTheSearch) {
  TempDir dir;
  dir.write("Data.txt", "1:2\n2:3\n3:1\n1,2,3\n1,2,\n");
  dir.write("graph.png", "old picture");
  const RunOutcome run = testing_support::run_loopcheck(dir.path());
  EXPECT_EQ(run.exit_status, 101);
  EXPECT_EQ(run.out, "Starting...\n");
  EXPECT_EQ(run.err, "loopcheck: Data.txt:5: invalid number \"\" in the path: Empty\n");
  EXPECT_EQ(read_file(dir.file("graph.png")), "old picture");
}

TEST(Run, WindowsLineEndingsAreRejected) {
  TempDir dir;
  dir.write("Data.txt", "1:2\r\n2:1\r\n1,2,1\r\n");
  const RunOutcome run = testing_support::run_loopcheck(dir.path());
  EXPECT_EQ(run.exit_status, 101);
  EXPECT_EQ(run.out, "Starting...\n");
  EXPECT_EQ(run.err,
            "loopcheck: Data.txt:1: invalid number \"2\\r\" in a connection: InvalidDigit\n");
}

struct OutputFault {
  std::string_view name;
  RunOptions options;
  std::string_view diagnostic;
};

// A long path makes a trace far larger than a pipe holds.
std::string long_walk() {
  std::string data = "1:2\n2:1\n";
  for (int i = 0; i < 400; ++i) data += i % 2 == 0 ? "1," : "2,";
  return data + "1\n";
}

TEST(Run, AFailedPrintEndsTheRunWithStatus101AndTheOsError) {
  const OutputFault faults[] = {
      {"closed pipe", {StdoutTo::closed_pipe, 0, {}}, "Broken pipe (os error 32)"},
      {"full disk", {StdoutTo::dev_full, 0, {}}, "No space left on device (os error 28)"},
      {"reader stops after 100 bytes", {StdoutTo::pipe, 100, {}}, "Broken pipe (os error 32)"},
  };
  for (const OutputFault& fault : faults) {
    SCOPED_TRACE(fault.name);
    TempDir dir;
    dir.write("Data.txt", long_walk());
    const RunOutcome run = testing_support::run_loopcheck(dir.path(), fault.options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 101);
    EXPECT_EQ(run.err, "loopcheck: printing to standard output failed: " +
                           std::string(fault.diagnostic) + "\n");
  }
}

}  // namespace
}  // namespace loopcheck
