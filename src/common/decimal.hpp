#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

namespace loopcheck {

// Room for the 20 digits of the largest unsigned 64-bit value.
inline constexpr std::size_t kMaxDecimalDigits = 20;

// Plain decimal digits of `value` (no sign, no leading zeros, no grouping).
class Decimal {
 public:
  explicit Decimal(std::uint64_t value)
      : size_(static_cast<std::size_t>(
            std::to_chars(digits_, digits_ + kMaxDecimalDigits, value).ptr - digits_)) {}
  std::string_view view() const { return {digits_, size_}; }

 private:
  char digits_[kMaxDecimalDigits];
  std::size_t size_;
};

inline void append_decimal(std::string& out, std::uint64_t value) { out += Decimal(value).view(); }

}  // namespace loopcheck
