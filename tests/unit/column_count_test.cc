/*
 * Runs ParseColumnCount over a table of texts and compares each outcome, a 32-bit value or a
 * refusal, with the expected one. Parse turns the refusal's EConvertError into an empty optional,
 * so accepted and refused texts share one table, and checks its message on the way. A second test
 * looks at the exception itself.
 */
#include "column_count.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "failures.h"

namespace qlx {
namespace {

std::optional<std::int32_t> Parse(const std::string& text) {
  try {
    return ParseColumnCount(text);
  } catch (const EConvertError& failure) {
    EXPECT_EQ(failure.Message(), "'" + text + "' is not a valid integer value");
    return std::nullopt;
  }
}

struct Case {
  const char* text;
  std::optional<std::int32_t> value;
};

TEST(ColumnCount, AcceptsExactlyTheIntegerForms) {
  // Hex digits fill a 32-bit pattern, so $FFFFFFFF is -1, and a minus then negates it: -$FFFFFFFF
  // is 1, while -$80000000 stays INT32_MIN. Decimals must fit the signed range, so 2147483648 is
  // refused. Leading zeros do not count towards overflow in either base. Spaces may lead but not
  // trail.
  const Case cases[] = {
      {"8", 8},
      {"0", 0},
      {"007", 7},
      {" 16", 16},
      {"    3", 3},
      {"+7", 7},
      {"-3", -3},
      {"-0", 0},
      {" -12", -12},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"00000000000000000002147483647", INT32_MAX},
      {"$10", 16},
      {"x10", 16},
      {"X10", 16},
      {"0x10", 16},
      {"0X10", 16},
      {"-$10", -16},
      {"+0x1F", 31},
      {" $aBcD", 0xABCD},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"$7FFFFFFF", INT32_MAX},
      {"-$80000000", INT32_MIN},
      {"-$FFFFFFFF", 1},
      {"$00000000000FFFFFFFF", -1},
      {"0x0", 0},
      {"$000", 0},
      {"16 ", std::nullopt},
      {"1 6", std::nullopt},
      {"\t16", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"0x", std::nullopt},
      {"$", std::nullopt},
      {"x", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {"- 1", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"$100000000", std::nullopt},
      {"0x1G", std::nullopt},
      {"$-1", std::nullopt},
      {"0x 1", std::nullopt},
      {"12a", std::nullopt},
      {"a12", std::nullopt},
      {"0b101", std::nullopt},
      {"00x10", std::nullopt},
      {"$$10", std::nullopt},
      {"10$", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.text), c.value) << "'" << c.text << "'";
  }
}

TEST(ColumnCount, MessageQuotesTheWholeArgument) {
  // The value overflows after a few digits, yet the message must still carry all 5000.
  const std::string text(5000, '9');
  try {
    ParseColumnCount(text);
    FAIL();
  } catch (const EConvertError& failure) {
    EXPECT_EQ(failure.Message(), "'" + text + "' is not a valid integer value");
    EXPECT_STREQ(failure.ClassName(), "EConvertError");
  }
}

}  // namespace
}  // namespace qlx
