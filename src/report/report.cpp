/*
 * Builds report lines from loop windows on demand, writes them in batches, and separately formats
 * durations. print_report passes one buffer to Report::line for each line and gathers the results,
 * so only the current batch is held. A failed write ends printing at once.
 */
#include "report/report.hpp"

#include "common/decimal.hpp"

namespace loopcheck {

void Report::line(std::size_t i, std::string& text) const {
  if (i == 0) {
    text.assign("List of loops:");
    return;
  }
  const LoopWalk loop(path_, good_loops_[i - 1]);
  text.assign(" \u2022 Loop (");
  for (const std::uint64_t id : loop.open()) {
    append_decimal(text, id);
    text += ", ";
  }
  // Repeats the first id to close the cycle: open ids 1, 2 give "Loop (1, 2, 1)".
  append_decimal(text, loop[0]);
  text += ") is a cycle";
}

Report build_report(std::span<const std::uint64_t> path, std::span<const LoopWindow> good_loops) {
  return Report(path, good_loops);
}

bool print_report(const Report& report, Writer& out) {
  // Lines are gathered into writes of about this size.
  constexpr std::size_t kWriteSize = 1 << 16;
  std::string text;
  std::string line;
  for (std::size_t i = 0; i < report.line_count(); ++i) {
    report.line(i, line);
    text += line;
    text += '\n';
    // Checked after a whole line, so a write can exceed kWriteSize but never splits a line.
    if (text.size() >= kWriteSize) {
      if (!out.print(text)) return false;
      text.clear();
    }
  }
  return out.print(text);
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
    // Zeros keep the fraction's place value: 1,050,000 ns leaves 50,000, giving "050000", then
    // "1.05ms".
    std::string digits(static_cast<std::size_t>(places), '0');
    for (int i = places - 1; i >= 0; --i, fraction /= 10) {
      digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + fraction % 10);
    }
    // The non-zero fraction guarantees a digit to find.
    digits.erase(digits.find_last_not_of('0') + 1);
    text += '.';
    text += digits;
  }
  text += unit;
  return text;
}

}  // namespace loopcheck
