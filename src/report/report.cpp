#include "report/report.hpp"

#include "common/decimal.hpp"

namespace loopcheck {

std::string build_report(const std::vector<Loop>& good_loops) {
  std::string report = "List of loops:\n";
  for (const Loop& loop : good_loops) {
    report += " \u2022 Loop (";
    for (std::size_t i = 0; i < loop.size(); ++i) {
      if (i > 0) report += ", ";
      append_decimal(report, loop[i]);
    }
    report += ") is a cycle\n";
  }
  return report;
}

std::string format_elapsed(Elapsed elapsed) {
  std::uint64_t whole = 0;
  std::uint32_t fraction = 0;
  int places = 0;
  std::string_view unit;
  if (elapsed.seconds > 0) {
    whole = elapsed.seconds;
    fraction = elapsed.nanoseconds;
    places = 9;
    unit = "s";
  } else if (elapsed.nanoseconds >= 1'000'000) {
    whole = elapsed.nanoseconds / 1'000'000;
    fraction = elapsed.nanoseconds % 1'000'000;
    places = 6;
    unit = "ms";
  } else if (elapsed.nanoseconds >= 1'000) {
    whole = elapsed.nanoseconds / 1'000;
    fraction = elapsed.nanoseconds % 1'000;
    places = 3;
    unit = "\u00b5s";
  } else {
    whole = elapsed.nanoseconds;
    unit = "ns";
  }

  std::string text(Decimal(whole).view());
  if (fraction != 0) {
    std::string digits(static_cast<std::size_t>(places), '0');
    for (int i = places - 1; i >= 0; --i, fraction /= 10) {
      digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + fraction % 10);
    }
    digits.erase(digits.find_last_not_of('0') + 1);
    text += '.';
    text += digits;
  }
  text += unit;
  return text;
}

}  // namespace loopcheck
