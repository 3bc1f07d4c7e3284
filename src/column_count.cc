// The column count's grammar: blanks, a sign, decimal or hexadecimal digits.
#include "column_count.h"

#include "failures.h"

namespace qlx {
namespace {

int HexDigitValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::int32_t> ColumnCountOf(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';

  const std::string_view rest = text.substr(i);
  std::size_t digits_start;
  bool hexadecimal = true;
  if (rest.starts_with('$') || rest.starts_with('x') || rest.starts_with('X')) {
    digits_start = i + 1;
  } else if (rest.starts_with("0x") || rest.starts_with("0X")) {
    digits_start = i + 2;
  } else {
    digits_start = i;
    hexadecimal = false;
  }
  if (digits_start == text.size()) return std::nullopt;

  std::uint64_t value = 0;
  unsigned significant = 0;
  for (std::size_t j = digits_start; j < text.size(); ++j) {
    const int digit = HexDigitValue(text[j]);
    if (digit < 0 || (!hexadecimal && digit > 9)) return std::nullopt;
    if (hexadecimal) {
      if (significant > 0 || digit != 0) ++significant;
      if (significant > 8) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    } else {
      value = value * 10 + static_cast<unsigned>(digit);
      if (value > std::uint64_t{1} << 31) return std::nullopt;
    }
  }
  if (hexadecimal) {
    const auto word = static_cast<std::uint32_t>(value);
    return static_cast<std::int32_t>(negative ? 0u - word : word);
  }
  if (!negative && value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(negative ? 0 - static_cast<std::int64_t>(value)
                                            : static_cast<std::int64_t>(value));
}

std::int32_t ParseColumnCount(std::string_view text) {
  const std::optional<std::int32_t> count = ColumnCountOf(text);
  if (!count) RaiseConvertError(text);
  return *count;
}

}  // namespace qlx
