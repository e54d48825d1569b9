// End-to-end runs on one CPU and on several, stopped while they draw, and under limits on their
// address space: what a run leaves behind is the same however many threads it may use.

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "tests/decode_png.hpp"
#include "tests/font_faults.hpp"
#include "tests/run_loopcheck.hpp"
#include "tests/worked_example.hpp"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve terabytes of address space.
constexpr bool kUnderSanitizer = true;
#else
constexpr bool kUnderSanitizer = false;
#endif

namespace loopcheck {
namespace {

using testing_support::kWorkedExample;
using testing_support::read_file;
using testing_support::RunOptions;
using testing_support::RunOutcome;
using testing_support::TempDir;

// Every node leads to every other, and the walk visits them all in order: every window of the
// walk is a loop, (n - 2)(n - 1) / 2 of them.
std::string complete_graph(int n) {
  std::string data;
  for (int id = 1; id <= n; ++id) {
    std::string connections;
    for (int next = 1; next <= n; ++next) {
      if (next == id) continue;
      if (!connections.empty()) connections += ',';
      connections += std::to_string(next);
    }
    data += std::to_string(id) + ":" + connections + "\n";
  }
  for (int id = 1; id <= n; ++id) data += std::to_string(id) + (id < n ? "," : "\n");
  return data;
}

// Thirty nodes with identifiers of one to six digits, each leading to three others, and a walk
// of thirty steps along the connections: a graph as users draw them.
std::string sparse_graph_of_30() {
  const auto id = [](int i) { return std::to_string(i * 7919 % 100003 + 1); };
  std::string data;
  for (int i = 0; i < 30; ++i) {
    data +=
        id(i) + ":" + id((i + 1) % 30) + "," + id((i + 7) % 30) + "," + id((i * 3 + 2) % 30) + "\n";
  }
  std::string walk;
  for (int step = 0, i = 0; step < 30; ++step) {
    walk += id(i) + (step < 29 ? "," : "\n");
    i = step % 4 == 3 ? (i + 7) % 30 : (i + 1) % 30;
  }
  return data + walk;
}

// The picture's bytes depend on the data and the fonts alone: the worked example, a report of 29
// lines and a picture tall enough to be coded in pieces come out the same on one CPU as on all
// of them.
TEST(ParallelRun, ThePictureIsTheSameOnOneCpuAndOnAll) {
  struct Case {
    const char* name;
    std::string data;
  };
  const Case cases[] = {{"worked example", kWorkedExample},
                        {"complete graph of 9", complete_graph(9)},
                        {"complete graph of 40", complete_graph(40)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pictures[2];
    for (const bool one_cpu : {true, false}) {
      TempDir dir;
      dir.write("Data.txt", c.data);
      RunOptions options;
      options.one_cpu = one_cpu;
      const RunOutcome run = testing_support::run_loopcheck(dir.path(), options);
      ASSERT_EQ(run.exit_status, 0) << run.err;
      pictures[one_cpu ? 0 : 1] = read_file(dir.file("graph.png"));
    }
    ASSERT_FALSE(pictures[0].empty());
    EXPECT_TRUE(pictures[0] == pictures[1]);
  }
}

// graph.png is created only once the picture is drawn: a run stopped while it draws leaves the
// old picture as it was.
TEST(ParallelRun, ARunStoppedWhileItDrawsLeavesTheOldPictureAlone) {
  const std::string old_picture = "an old picture, to be left as it is\n";
  for (const int signal : {SIGKILL, SIGINT}) {
    SCOPED_TRACE(signal);
    TempDir dir;
    dir.write("Data.txt", complete_graph(120));
    dir.write("graph.png", old_picture);
    RunOptions options;
    // The last line of the report and the line feed after it: the drawing starts.
    options.signal_after = "Loop (118, 119, 120, 118) is a cycle\n\n";
    options.signal = signal;
    const RunOutcome run = testing_support::run_loopcheck(dir.path(), options);
    EXPECT_EQ(run.signal, signal);
    EXPECT_EQ(run.out.find("Graph saved"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("graph.png")), old_picture);
  }
}

// Under a limit on its address space, thread stacks and allocator arenas included, a run ends
// with a picture, or with status 101 and its diagnostic, never by a signal.
TEST(ParallelRun, UnderAMemoryLimitARunCompletesOrStopsWithADiagnostic) {
  if (kUnderSanitizer) GTEST_SKIP() << "the sanitizers need more address space than any limit";
  constexpr std::size_t kKilobyte = 1024;
  struct Case {
    const char* name;
    std::string data;
    std::size_t limit;
  };
  const Case completes[] = {{"worked example", kWorkedExample, 40000 * kKilobyte},
                            {"sparse graph of 30", sparse_graph_of_30(), 40000 * kKilobyte},
                            {"complete graph of 120", complete_graph(120), 64000 * kKilobyte}};
  for (const Case& c : completes) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("Data.txt", c.data);
    RunOptions options;
    options.address_space = c.limit;
    const RunOutcome run = testing_support::run_loopcheck(dir.path(), options);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_TRUE(decode_png(dir.file("graph.png")).has_value());
  }
  // From a limit the dynamic loader can start the program under.
  for (std::size_t megabytes = 12; megabytes <= 36; megabytes += 3) {
    SCOPED_TRACE(std::to_string(megabytes) + " MB");
    TempDir dir;
    dir.write("Data.txt", kWorkedExample);
    RunOptions options;
    options.address_space = megabytes << 20;
    const RunOutcome run = testing_support::run_loopcheck(dir.path(), options);
    EXPECT_EQ(run.signal, 0);
    if (run.exit_status != 0) {
      EXPECT_EQ(run.exit_status, 101);
      EXPECT_EQ(run.err.rfind("loopcheck: ", 0), 0u) << run.err;
    }
  }
}

// Everything the picture's writer needs is taken before graph.png is created: a run that runs out
// of memory leaves the old picture as it was, on one CPU as on all of them.
TEST(ParallelRun, ARunOutOfMemoryLeavesTheOldPictureAlone) {
  if (kUnderSanitizer) GTEST_SKIP() << "the sanitizers need more address space than any limit";
  const std::string old_picture = "an old picture, to be left as it is\n";
  for (const bool one_cpu : {false, true}) {
    for (std::size_t kilobytes = 27000; kilobytes <= 45000; kilobytes += 6000) {
      SCOPED_TRACE((one_cpu ? "one CPU, " : "all CPUs, ") + std::to_string(kilobytes) + " KB");
      TempDir dir;
      dir.write("Data.txt", complete_graph(120));
      dir.write("graph.png", old_picture);
      RunOptions options;
      options.address_space = kilobytes * 1024;
      options.one_cpu = one_cpu;
      const RunOutcome run = testing_support::run_loopcheck(dir.path(), options);
      EXPECT_EQ(run.signal, 0);
      if (run.exit_status == 0) {
        EXPECT_TRUE(decode_png(dir.file("graph.png")).has_value());
      } else {
        EXPECT_EQ(run.exit_status, 101);
        EXPECT_EQ(run.err.rfind("loopcheck: ", 0), 0u) << run.err;
        EXPECT_EQ(run.out.find("Graph saved"), std::string::npos);
        EXPECT_EQ(read_file(dir.file("graph.png")), old_picture);
      }
    }
  }
}

}  // namespace
}  // namespace loopcheck
