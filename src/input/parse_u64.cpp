/*
 * Turns a decimal field into a 64-bit number or the reason it is not one, stopping at the first
 * offending byte.
 */
#include "input/parse_u64.hpp"

#include <limits>

namespace loopcheck {

std::string_view to_string(NumberError error) {
  switch (error) {
    case NumberError::Empty:
      return "Empty";
    case NumberError::InvalidDigit:
      return "InvalidDigit";
    case NumberError::PosOverflow:
      return "PosOverflow";
  }
  return "InvalidDigit";
}

Result<std::uint64_t, NumberError> parse_u64(std::string_view field) {
  if (field.empty()) return NumberError::Empty;
  // Without this check a lone "+" would be stripped to nothing and read as 0.
  if (field.size() == 1 && (field[0] == '+' || field[0] == '-')) {
    return NumberError::InvalidDigit;
  }
  if (field[0] == '+') field.remove_prefix(1);

  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (const char c : field) {
    // Bytes below '0' wrap to huge unsigned values, so one comparison rejects both sides.
    const auto digit = static_cast<unsigned>(static_cast<unsigned char>(c) - '0');
    if (digit > 9) return NumberError::InvalidDigit;
    // Tested before multiplying, which could wrap: after 1844674407370955161, a 5 gives the
    // maximum, while a 6 is refused.
    if (value > (kMax - digit) / 10) return NumberError::PosOverflow;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace loopcheck
