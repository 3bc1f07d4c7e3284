// The column count conversion against a model of its grammar written another way: a regular
// expression for the form, the C library for the value.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

#include "column_count.h"
#include "failures.h"

namespace {

// Gives the value the text must convert to, or nullopt where it must be refused. Decimal has to
// fit in int32, while hexadecimal may fill all 32 bits.
std::optional<std::int32_t> Model(const std::string& text) {
  static const std::regex form(R"( *([-+]?)(?:([0-9]+)|(?:\$|x|X|0x|0X)([0-9a-fA-F]+)))");
  std::smatch match;
  if (!std::regex_match(text, match, form)) return std::nullopt;
  const bool negative = match[1] == "-";
  if (match[2].matched) {
    errno = 0;
    const long long value = std::strtoll((match[1].str() + match[2].str()).c_str(), nullptr, 10);
    if (errno == ERANGE || value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
  }
  std::string digits = match[3];
  // For all zeros the search gives npos, so everything is erased and the empty case below yields
  // 0.
  digits.erase(0, digits.find_first_not_of('0'));
  if (digits.size() > 8) return std::nullopt;
  const auto word =
      static_cast<std::uint32_t>(digits.empty() ? 0 : std::strtoul(digits.c_str(), nullptr, 16));
  // Wraps modulo 2^32: $FFFFFFFF gives -1 and -$FFFFFFFF gives 1.
  return static_cast<std::int32_t>(negative ? 0u - word : word);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Built with the size, so NUL bytes in the input are kept.
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<std::int32_t> parsed;
  try {
    parsed = qlx::ParseColumnCount(text);
  } catch (const qlx::EConvertError& failure) {
    if (failure.Message() != "'" + text + "' is not a valid integer value") std::abort();
  }
  // After a throw parsed is still empty, so this checks refusals as well as values.
  if (parsed != Model(text)) std::abort();
  return 0;
}
