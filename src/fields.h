// Formatting runs of values as CSV fields, with the fastest routine the processor offers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qlx {

// Writes values[0..count) as fields at out, a line end after each field of the last of
// `columns` columns, and returns the end of the text. column is the column of values[0] and
// becomes that of the value after the last. Reads values up to the next multiple of
// kFieldGroup and may write up to kFieldRoom bytes past the text, so out needs
// 15 * count + kFieldRoom bytes.
using FieldFormatter = char* (*)(const std::int32_t* values, std::size_t count,
                                 std::uint64_t columns, std::uint64_t& column, char* out);

inline constexpr std::size_t kFieldGroup = 8;

struct NamedFieldFormatter {
  const char* name;
  FieldFormatter format;
};

// Copies an 8 x 8 block of words into row order: eight words of each of eight columns, the
// columns column_bytes apart from column, to eight tile rows stride words apart.
using BlockTransposer = void (*)(const unsigned char* column, std::uint64_t column_bytes,
                                 std::int32_t* tile, std::uint64_t stride);

void TransposeBlockScalar(const unsigned char* column, std::uint64_t column_bytes,
                          std::int32_t* tile, std::uint64_t stride);
BlockTransposer BestBlockTransposer() noexcept;

// The portable routine.
char* FormatFieldsScalar(const std::int32_t* values, std::size_t count, std::uint64_t columns,
                         std::uint64_t& column, char* out);

// Every routine this processor can run, the portable one first.
std::vector<NamedFieldFormatter> AvailableFieldFormatters();

// The fastest of them.
FieldFormatter BestFieldFormatter() noexcept;

}  // namespace qlx
