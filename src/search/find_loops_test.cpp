/*
 * Pins down the loop search and the check of a single candidate by their printed text and by what
 * they return. Most cases go through one helper that builds the node list, lets find_loops print
 * into a string and expands the returned windows into closed walks. The randomised case chains two
 * comparisons: the search must match check_loop run on each window alone, and check_loop must
 * match a plain scan written here.
 */
#include "search/find_loops.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <random>

#include "tests/loop_windows.hpp"
#include "tests/node_lines.hpp"

namespace loopcheck {
namespace {

using Ids = std::vector<std::uint64_t>;
using testing_support::node_list;
using testing_support::NodeLine;

struct Search {
  std::string trace;
  std::vector<Loop> good_loops;
};

// The path is used twice: find_loops returns only positions in it, and written_out needs the same
// path to turn them back into identifiers.
Search search(const std::vector<NodeLine>& nodes, const Ids& path, std::uint64_t seed = 1) {
  Search run;
  Writer out(run.trace);
  run.good_loops =
      testing_support::written_out(path, find_loops(node_list(nodes, seed), path, out));
  return run;
}

// These texts are compared byte for byte, so the spelling, the space before the newline and the
// blank line all count.
const char kGood[] = "Is A Good Loop \n\n";
const char kNoNode[] = "There is no node with id that is found in path\n\n";
const char kReused[] = "Point was used more then 1 time\n\n";
const char kNoConnection[] = "path list is not a complete / viable line to make a cicle\n\n";

// The window 2 3 4 fails on its closing step: node 4 connects only to 1, not back to 2.
TEST(FindLoops, TracesTheWorkedExample) {
  const Search run = search({{1, {2}}, {2, {3}}, {3, {1, 4}}, {4, {1}}}, {1, 2, 3, 4});
  EXPECT_EQ(run.trace, std::string("Testing Path: 1 2 3 1 \n") + kGood +
                           "Testing Path: 1 2 3 4 1 \n" + kGood + "Testing Path: 2 3 4 2 \n" +
                           kNoConnection);
  EXPECT_EQ(run.good_loops, (std::vector<Loop>{{1, 2, 3, 1}, {1, 2, 3, 4, 1}}));
}

// The closing identifier is never left, so 1 2 3 1 passes. The window of all four identifiers
// closes as 1 2 3 1 1, which leaves node 1 a second time at its fourth step.
TEST(FindLoops, ReturningToTheStartIsNoRepetitionButPassingItAgainIs) {
  const Search run = search({{1, {2}}, {2, {3}}, {3, {1}}}, {1, 2, 3, 1});
  EXPECT_EQ(run.trace, std::string("Testing Path: 1 2 3 1 \n") + kGood +
                           "Testing Path: 1 2 3 1 1 \n" + kReused + "Testing Path: 2 3 1 2 \n" +
                           kGood);
  EXPECT_EQ(run.good_loops, (std::vector<Loop>{{1, 2, 3, 1}, {2, 3, 1, 2}}));
}

TEST(FindLoops, ShortPathsTestNothing) {
  for (const Ids& path : {Ids{}, Ids{1}, Ids{1, 2}}) {
    const Search run = search({{1, {2}}, {2, {1}}}, path);
    EXPECT_EQ(run.trace, "");
    EXPECT_TRUE(run.good_loops.empty());
  }
}

struct VerdictCase {
  std::string_view name;
  std::vector<NodeLine> nodes;
  Ids candidate;
  const char* message;
};

TEST(CheckLoop, ReportsTheFirstFailingCheckOfTheFirstFailingStep) {
  const VerdictCase cases[] = {
      {"a self-loop is left twice", {{5, {5}}}, {5, 5, 5, 5}, kReused},
      {"the start has no node", {{2, {3}}, {3, {1}}}, {1, 2, 3, 1}, kNoNode},
      {"a missing node is fine as a next only", {{1, {2}}, {2, {9}}}, {1, 2, 9, 1}, kNoNode},
      {"the first record with an id wins",
       {{1, {2}}, {2, {1}}, {1, {3}}, {3, {1}}},
       {1, 3, 1},
       kNoConnection},
      {"a later record with an id is never read",
       {{1, {2}}, {2, {3}}, {3, {1}}, {1, {5}}},
       {1, 2, 3, 1},
       kGood},
      // Node 1 is both left again and unable to reach 7: the repetition is checked first.
      {"repetition before connection", {{1, {2}}, {2, {1}}}, {1, 2, 1, 7, 1}, kReused},
      {"a missing connection", {{1, {2}}, {2, {3}}, {3, {2}}}, {1, 2, 3, 1}, kNoConnection},
      {"duplicate connections are harmless", {{1, {2, 2}}, {2, {1, 1}}}, {1, 2, 1}, kGood},
      {"the largest identifier",
       {{18446744073709551615u, {0}}, {0, {18446744073709551615u}}},
       {18446744073709551615u, 0, 18446744073709551615u},
       kGood},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string printed;
    Writer out(printed);
    const Verdict verdict = check_loop(node_list(c.nodes), c.candidate, out);
    EXPECT_EQ(printed, c.message);
    // The string_view compares characters rather than pointers. This line only separates good from
    // bad; the printed message above tells the three failures apart.
    EXPECT_EQ(verdict == Verdict::good, std::string_view(c.message) == kGood);
  }
}

// The verdict of `candidate` by the checks as stated: linear scans of the records in order, of
// the nodes left so far and of the found record's connections.
Verdict plain_check(const std::vector<NodeLine>& nodes, const Ids& candidate) {
  Ids visited;
  // Stops one short of the end, because the closing identifier is only ever a destination. For 1 2
  // 9 1 the step from 2 to 9 passes without a record for 9, and the next step, leaving 9, gives
  // no_node.
  for (std::size_t i = 0; i + 1 < candidate.size(); ++i) {
    const auto record = std::find_if(nodes.begin(), nodes.end(),
                                     [&](const NodeLine& node) { return node.id == candidate[i]; });
    if (record == nodes.end()) return Verdict::no_node;
    // The order of the three tests decides the verdict when several would fail: missing record,
    // then repetition, then connection.
    if (std::find(visited.begin(), visited.end(), candidate[i]) != visited.end()) {
      return Verdict::node_reused;
    }
    const Ids& next = record->connections;
    if (std::find(next.begin(), next.end(), candidate[i + 1]) == next.end()) {
      return Verdict::no_connection;
    }
    visited.push_back(candidate[i]);
  }
  return Verdict::good;
}

// The search carries each walk from one candidate to the next; checking every candidate on its
// own must give the same verdicts, in the same order.
TEST(FindLoops, AgreesWithCheckingEachCandidateAlone) {
  std::mt19937_64 random(20261215);
  for (int round = 0; round < 40; ++round) {
    const std::uint64_t node_count = 2 + random() % 8;
    std::vector<NodeLine> nodes;
    // The bound is drawn again on every pass, giving node_count to node_count + 2 records.
    // Identifiers come from node_count + 2 values, so both duplicate records and identifiers
    // without a record can turn up.
    for (std::size_t i = 0; i < node_count + random() % 3; ++i) {
      NodeLine node{random() % (node_count + 2), {}};
      for (std::size_t c = random() % 4; c > 0; --c)
        node.connections.push_back(random() % (node_count + 2));
      nodes.push_back(node);
    }
    Ids path;
    for (auto i = static_cast<std::size_t>(random() % 14); i > 0; --i) {
      path.push_back(random() % (node_count + 2));
    }

    // One seed serves both node_list calls, here and inside search, so both sides work from the
    // same arguments.
    const std::uint64_t seed = random();
    const NodeList list = node_list(nodes, seed);
    std::string expected;
    Writer expected_out(expected);
    std::vector<Loop> expected_loops;
    // Adding to start instead of subtracting from the size keeps the unsigned arithmetic from
    // wrapping when the path has fewer than three identifiers.
    for (std::size_t start = 0; start + 3 <= path.size(); ++start) {
      for (std::size_t end = start + 2; end < path.size(); ++end) {
        Loop candidate(path.begin() + static_cast<std::ptrdiff_t>(start),
                       path.begin() + static_cast<std::ptrdiff_t>(end) + 1);
        candidate.push_back(path[start]);
        expected_out.print("Testing Path: ");
        for (const std::uint64_t id : candidate) expected_out.print(std::to_string(id) + " ");
        expected_out.print("\n");
        const Verdict verdict = check_loop(list, candidate, expected_out);
        ASSERT_EQ(verdict, plain_check(nodes, candidate)) << "round " << round;
        if (verdict == Verdict::good) {
          expected_loops.push_back(candidate);
        }
      }
    }

    const Search run = search(nodes, path, seed);
    ASSERT_EQ(run.trace, expected) << "round " << round;
    ASSERT_EQ(run.good_loops, expected_loops) << "round " << round;
  }
}

TEST(FindLoops, TestsEveryWindowOfThreeOrMore) {
  Ids path;
  for (std::uint64_t id = 1; id <= 12; ++id) path.push_back(id);
  const Search run = search({}, path);
  std::size_t tests = 0;
  for (std::size_t at = run.trace.find("Testing Path: "); at != std::string::npos;
       at = run.trace.find("Testing Path: ", at + 1)) {
    ++tests;
  }
  // Starts 0 to 9 give 10, 9, down to 1 windows, 55 in total. With no nodes none can pass, so a
  // failed window must not cut the search short.
  EXPECT_EQ(tests, (12 - 2) * (12 - 1) / 2);
}

TEST(FindLoops, StopsAtTheFirstFailedPrint) {
  // On Linux this device opens normally but refuses writes with a no-space error.
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  Writer out(full);
  const std::vector<LoopWindow> found =
      find_loops(node_list({{1, {2}}, {2, {3}}, {3, {1}}}), Ids{1, 2, 3, 1, 2, 3}, out);
  EXPECT_TRUE(out.failed());
  // The first window, 1 2 3, closes into a good loop, so an empty result shows the search stopped
  // before keeping it.
  EXPECT_TRUE(found.empty());
  ::close(full);
}

}  // namespace
}  // namespace loopcheck
