// The search time as the timing line shows it, from arbitrary values: the text must read back as
// the same number of nanoseconds, in the unit it promises.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "report/report.hpp"

namespace {

using loopcheck::Elapsed;

void check(bool condition) {
  if (!condition) __builtin_trap();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits without leading zeros (a lone "0" aside) that fits 64 bits.
std::uint64_t read_whole(std::string_view& text) {
  std::size_t digits = 0;
  while (digits < text.size() && is_digit(text[digits])) ++digits;
  check(digits >= 1 && digits <= 20);
  check(text[0] != '0' || digits == 1);
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    check(value <= (UINT64_MAX - digit) / 10);
    value = value * 10 + digit;
  }
  text.remove_prefix(digits);
  return value;
}

struct Unit {
  std::string_view name;
  std::uint32_t nanoseconds;  // in one of the unit
  int places;                 // fraction digits down to the nanosecond
};

void check_elapsed(Elapsed elapsed) {
  const std::string text = loopcheck::format_elapsed(elapsed);
  std::string_view rest = text;
  const std::uint64_t whole = read_whole(rest);

  std::uint32_t fraction = 0;
  std::size_t fraction_digits = 0;
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    while (fraction_digits < rest.size() && is_digit(rest[fraction_digits])) {
      fraction = fraction * 10 + static_cast<std::uint32_t>(rest[fraction_digits] - '0');
      ++fraction_digits;
      check(fraction_digits <= 9);
    }
    // A fraction is there only for a non-zero digit, and ends at the last one.
    check(fraction_digits >= 1 && rest[fraction_digits - 1] != '0');
    rest.remove_prefix(fraction_digits);
  }

  static constexpr Unit kUnits[] = {
      {"s", 1'000'000'000, 9}, {"ms", 1'000'000, 6}, {"\u00b5s", 1'000, 3}, {"ns", 1, 0}};
  const Unit* unit = nullptr;
  for (const Unit& candidate : kUnits) {
    if (rest == candidate.name) unit = &candidate;
  }
  check(unit != nullptr);
  check(fraction_digits <= static_cast<std::size_t>(unit->places));
  for (auto i = static_cast<int>(fraction_digits); i < unit->places; ++i) fraction *= 10;

  // Seconds carry the whole part exactly; smaller units cover less than a second.
  if (unit->nanoseconds == 1'000'000'000) {
    check(whole == elapsed.seconds && whole >= 1 && fraction == elapsed.nanoseconds);
    return;
  }
  check(elapsed.seconds == 0);
  check(whole < 1000 && whole * unit->nanoseconds + fraction == elapsed.nanoseconds);
  // The largest unit that keeps the whole part at least 1; only no time at all reads "0ns".
  check(whole >= 1 || elapsed.nanoseconds == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Eight bytes of seconds, then four of nanoseconds; a short input leaves the rest zero, so the
  // small times a real search takes are a few bytes away.
  std::uint8_t bytes[12] = {};
  std::memcpy(bytes, data, std::min(size, sizeof bytes));
  Elapsed elapsed;
  std::uint32_t nanoseconds = 0;
  std::memcpy(&elapsed.seconds, bytes, sizeof elapsed.seconds);
  std::memcpy(&nanoseconds, bytes + 8, sizeof nanoseconds);
  elapsed.nanoseconds = nanoseconds % 1'000'000'000;
  check_elapsed(elapsed);
  // Most searches take well under a second, so every smaller unit gets the same digits too.
  check_elapsed({0, elapsed.nanoseconds});
  check_elapsed({0, elapsed.nanoseconds % 1'000'000});
  check_elapsed({0, elapsed.nanoseconds % 1'000});
  return 0;
}
