// The column count of the command line: its default, and the grammar of the argument.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qlx {

inline constexpr std::int32_t kDefaultColumnCount = 8;

// Blanks, an optional sign, then decimal digits or a '$', 'x' or '0x' prefix and at most eight
// significant hexadecimal digits, taken as 32-bit two's complement. Raises EConvertError
// otherwise.
std::int32_t ParseColumnCount(std::string_view text);
// The same count, or none where ParseColumnCount raises.
std::optional<std::int32_t> ColumnCountOf(std::string_view text) noexcept;

}  // namespace qlx
