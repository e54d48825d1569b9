#pragma once

#include <cstdint>
#include <string_view>

#include "common/result.hpp"

namespace loopcheck {

// Why a field is not a number; the names are the ones users see in diagnostics.
enum class NumberError { Empty, InvalidDigit, PosOverflow };

// "Empty", "InvalidDigit" or "PosOverflow".
std::string_view to_string(NumberError error);

// Reads an unsigned decimal number: one optional leading '+', digits only, no spaces; the first
// offending byte decides the error.
Result<std::uint64_t, NumberError> parse_u64(std::string_view field);

}  // namespace loopcheck
