/*
 * Checks report text and elapsed-time formatting against literal strings. Loops go either through
 * a helper that supplies them as a path with windows, or as a path and windows built by hand;
 * build_report takes both forms. The resulting report is then printed through a Writer into a
 * string, read back line by line, or sent to a device that refuses every write.
 */
#include "report/report.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/loop_windows.hpp"

namespace loopcheck {
namespace {

// The report text as printed for `loops`.
std::string printed(const std::vector<Loop>& loops) {
  // Stays alive to the end of the function, past the last use of the report built from its path
  // and windows.
  const testing_support::LoopsAsWindows walks(loops);
  std::string text;
  Writer out(text);
  EXPECT_TRUE(print_report(build_report(walks.path, walks.windows), out));
  EXPECT_TRUE(out.flush());
  return text;
}

TEST(BuildReport, ListsEveryLoopInOrderWithItsDuplicates) {
  EXPECT_EQ(printed({}), "List of loops:\n");
  // The first and third loops are equal, and each keeps its own line, so duplicates are neither
  // merged nor moved.
  EXPECT_EQ(printed({{1, 2, 3, 1}, {1, 2, 3, 4, 1}, {1, 2, 3, 1}}),
            "List of loops:\n"
            " \xe2\x80\xa2 Loop (1, 2, 3, 1) is a cycle\n"
            " \xe2\x80\xa2 Loop (1, 2, 3, 4, 1) is a cycle\n"
            " \xe2\x80\xa2 Loop (1, 2, 3, 1) is a cycle\n");
  EXPECT_EQ(printed({{0, 18446744073709551615u, 0}}),
            "List of loops:\n \xe2\x80\xa2 Loop (0, 18446744073709551615, 0) is a cycle\n");
}

TEST(BuildReport, GivesEachLineOnItsOwnAndSizesTheText) {
  // Windows of one walk, overlapping, as the search finds them.
  const std::vector<std::uint64_t> path = {7, 8, 9, 7, 8};
  // The closing identifier comes from the window's start, not from the path's next element: {2, 3}
  // covers 9, 7, 8 up to the path's end and still closes with 9.
  const std::vector<LoopWindow> loops = {{0, 3}, {1, 3}, {2, 3}};
  const Report report = build_report(path, loops);
  EXPECT_EQ(report.line_count(), 4u);
  // Starts non-empty and is reused for each line, so a line() that appended instead of replacing
  // would fail the comparison.
  std::string line = "left over";
  const std::string_view expected[] = {
      "List of loops:", " \xe2\x80\xa2 Loop (7, 8, 9, 7) is a cycle",
      " \xe2\x80\xa2 Loop (8, 9, 7, 8) is a cycle", " \xe2\x80\xa2 Loop (9, 7, 8, 9) is a cycle"};
  for (std::size_t i = 0; i < 4; ++i) {
    report.line(i, line);
    EXPECT_EQ(line, expected[i]);
  }
}

// A long report goes out in several writes: the reader sees the same bytes in the same order,
// and a failed write stops the printing.
TEST(BuildReport, PrintsALongReportWhole) {
  std::vector<std::uint64_t> path;
  for (std::uint64_t id = 1; id <= 600; ++id) path.push_back(id * 1000003);
  std::vector<LoopWindow> loops;
  std::string expected = "List of loops:\n";
  // Each window runs to the end of the path: starts 0, 7, 14 and so on up to 595, with lengths
  // 600, 593, 586 down to 5.
  for (std::size_t start = 0; start + 3 <= path.size(); start += 7) {
    loops.push_back({start, path.size() - start});
    expected += " \xe2\x80\xa2 Loop (";
    for (std::size_t i = start; i < path.size(); ++i) expected += std::to_string(path[i]) + ", ";
    expected += std::to_string(path[start]) + ") is a cycle\n";
  }
  ASSERT_GT(expected.size(), 200'000u);
  std::string text;
  Writer out(text);
  EXPECT_TRUE(print_report(build_report(path, loops), out));
  EXPECT_EQ(text, expected);

  // On Linux this device opens normally but fails each write as if the disk were full.
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  Writer failing(full);
  EXPECT_FALSE(print_report(build_report(path, loops), failing));
  EXPECT_TRUE(failing.failed());
  ::close(full);
}

// Trailing zeros of the fraction go but inner ones stay: 1'050'000 ns gives 1.05ms. Seconds are
// the largest unit, so 3725 s is not split into hours and minutes.
TEST(FormatElapsed, PicksTheUnitAndKeepsEveryNonZeroDigit) {
  const struct {
    Elapsed elapsed;
    std::string_view text;
  } cases[] = {
      {{0, 0}, "0ns"},
      {{0, 999}, "999ns"},
      {{0, 1'000}, "1\xc2\xb5s"},
      {{0, 1'500}, "1.5\xc2\xb5s"},
      {{0, 12'034}, "12.034\xc2\xb5s"},
      {{0, 999'999}, "999.999\xc2\xb5s"},
      {{0, 1'000'000}, "1ms"},
      {{0, 1'000'001}, "1.000001ms"},
      {{0, 1'050'000}, "1.05ms"},
      {{0, 1'234'567}, "1.234567ms"},
      {{0, 999'999'999}, "999.999999ms"},
      {{1, 0}, "1s"},
      {{2, 5}, "2.000000005s"},
      {{61, 500'000'000}, "61.5s"},
      {{3725, 0}, "3725s"},
      {{18446744073709551615u, 999'999'999}, "18446744073709551615.999999999s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_elapsed(c.elapsed), c.text)
        << c.elapsed.seconds << " s " << c.elapsed.nanoseconds << " ns";
  }
}

}  // namespace
}  // namespace loopcheck
