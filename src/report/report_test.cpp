#include "report/report.hpp"

#include <gtest/gtest.h>

namespace loopcheck {
namespace {

TEST(BuildReport, ListsEveryLoopInOrderWithItsDuplicates) {
  EXPECT_EQ(build_report({}), "List of loops:\n");
  EXPECT_EQ(build_report({{1, 2, 3, 1}, {1, 2, 3, 4, 1}, {1, 2, 3, 1}}),
            "List of loops:\n"
            " \xe2\x80\xa2 Loop (1, 2, 3, 1) is a cycle\n"
            " \xe2\x80\xa2 Loop (1, 2, 3, 4, 1) is a cycle\n"
            " \xe2\x80\xa2 Loop (1, 2, 3, 1) is a cycle\n");
  EXPECT_EQ(build_report({{0, 18446744073709551615u, 0}}),
            "List of loops:\n \xe2\x80\xa2 Loop (0, 18446744073709551615, 0) is a cycle\n");
}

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
