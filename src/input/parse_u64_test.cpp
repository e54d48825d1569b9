/*
 * Runs one table of fields through the parser, each row giving either the expected value or the
 * expected error. The rows sit around the rules' edges: signs, leading zeros, stray bytes and the
 * largest 64-bit value.
 */
#include "input/parse_u64.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace loopcheck {
namespace {

// An empty `value` marks a row that must be rejected; `error` is read only then.
struct ParseCase {
  std::string_view field;
  std::optional<std::uint64_t> value;
  NumberError error = NumberError::Empty;
};

// Length alone does not overflow: "018446744073709551615" has 21 characters, yet its leading zero
// adds nothing. In "99999999999999999999x" the twentieth nine overflows before the "x" is seen,
// whereas "1x99999999999999999999" stops at its second byte.
TEST(ParseU64, FollowsTheNumberRules) {
  const ParseCase cases[] = {
      {"0", 0},
      {"7", 7},
      {"007", 7},
      {"+5", 5},
      {"+007", 7},
      {"18446744073709551615", 18446744073709551615u},
      {"018446744073709551615", 18446744073709551615u},
      {"", std::nullopt, NumberError::Empty},
      {"+", std::nullopt, NumberError::InvalidDigit},
      {"-", std::nullopt, NumberError::InvalidDigit},
      {"-1", std::nullopt, NumberError::InvalidDigit},
      {"++1", std::nullopt, NumberError::InvalidDigit},
      {"+-1", std::nullopt, NumberError::InvalidDigit},
      {" 1", std::nullopt, NumberError::InvalidDigit},
      {"1 ", std::nullopt, NumberError::InvalidDigit},
      {"1\r", std::nullopt, NumberError::InvalidDigit},
      {"1.0", std::nullopt, NumberError::InvalidDigit},
      {"0x10", std::nullopt, NumberError::InvalidDigit},
      {"\xd9\xa1", std::nullopt, NumberError::InvalidDigit},  // ARABIC-INDIC DIGIT ONE
      {"18446744073709551616", std::nullopt, NumberError::PosOverflow},
      {"99999999999999999999", std::nullopt, NumberError::PosOverflow},
      // The first offending byte decides.
      {"99999999999999999999x", std::nullopt, NumberError::PosOverflow},
      {"1x99999999999999999999", std::nullopt, NumberError::InvalidDigit},
      {"184467440737095516150", std::nullopt, NumberError::PosOverflow},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "field \"" << c.field << "\"");
    const auto parsed = parse_u64(c.field);
    if (c.value) {
      ASSERT_TRUE(parsed.ok());
      EXPECT_EQ(parsed.value(), *c.value);
    } else {
      ASSERT_FALSE(parsed.ok());
      // Comparing names rather than enumerators makes a mismatch readable and runs `to_string` for
      // every kind of error.
      EXPECT_EQ(to_string(parsed.error()), to_string(c.error));
    }
  }
}

}  // namespace
}  // namespace loopcheck
