// Formatting values as CSV fields, and transposing column blocks into row order, with the
// fastest routines the processor offers. The portable routines are in fields.cc; fields-x86.cc
// (vector routines, chosen at run time) or fields-portable.cc (the portable ones only) choose.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qlx {

// Writes values[0..count) as fields at out, a line end after each field of the last of
// `columns` columns, and returns the end of the text. column (below columns) is the column of
// values[0] and becomes that of the value after the last. Reads values up to the next multiple
// of kFieldGroup and may write up to kFieldRoom bytes past the text, so out needs
// FieldTextRoom(count, columns, column) bytes. Each formatter asserts its column, and that its
// text kept to that room.
using FieldFormatter = char* (*)(const std::int32_t* values, std::size_t count,
                                 std::uint64_t columns, std::uint64_t& column, char* out);

// Copies an 8 x 8 square of words into row order: eight words of each of eight columns, the
// columns column_bytes apart from column, to eight tile rows stride words apart.
using SquareTransposer = void (*)(const unsigned char* column, std::uint64_t column_bytes,
                                  std::int32_t* tile, std::uint64_t stride);

inline constexpr std::size_t kFieldGroup = 8;
// The longest field, "-2147483648; ", and what a formatter may write past its text.
inline constexpr std::size_t kMaxFieldBytes = 13;
inline constexpr std::size_t kFieldRoom = 16;

// The room a formatter needs for count values, the first of them in the given column: the
// longest field for each, a line end after each that ends a row, and kFieldRoom.
constexpr std::size_t FieldTextRoom(std::size_t count, std::uint64_t columns,
                                    std::uint64_t column) noexcept {
  const std::uint64_t line_ends = (column + count) / columns;
  return kMaxFieldBytes * count + 2 * static_cast<std::size_t>(line_ends) + kFieldRoom;
}

// What a FieldFormatter promises, which each formatter checks where assertions are on: made
// as it starts, it asserts the column; Ended asserts that the text kept to its room.
struct FieldTextCheck {
  FieldTextCheck(std::size_t value_count, std::uint64_t column_count, std::uint64_t column,
                 const char* out) noexcept
      : count(value_count), columns(column_count), first_column(column), text(out) {
    assert(first_column < columns);
  }
  char* Ended(char* end) const noexcept {
    assert(static_cast<std::size_t>(end - text) + kFieldRoom <=
           FieldTextRoom(count, columns, first_column));
    return end;
  }

  std::size_t count;
  std::uint64_t columns, first_column;
  const char* text;
};

// Routines that go together: a vector formatter with the vector transposer, the portable
// formatter with the portable transposer (the whole path of processors without vectors).
struct FieldRoutines {
  const char* name;
  FieldFormatter format;
  SquareTransposer transpose;
};

// Every set this processor can run, the portable one first.
std::vector<FieldRoutines> AvailableFieldRoutines();
// The fastest of them.
FieldRoutines BestFieldRoutines() noexcept;

// The portable routines.
char* FormatFieldsPortable(const std::int32_t* values, std::size_t count, std::uint64_t columns,
                           std::uint64_t& column, char* out);
void TransposeSquarePortable(const unsigned char* column, std::uint64_t column_bytes,
                             std::int32_t* tile, std::uint64_t stride);
inline constexpr FieldRoutines kPortableFieldRoutines = {"portable", FormatFieldsPortable,
                                                         TransposeSquarePortable};

// Copies `rows` rows of `columns` columns into row order: column c's words lie at
// source + c * column_bytes, one after another, and row r goes to out + r * out_stride. Eight rows
// and eight columns at a time by transpose, the rest a word at a time.
void PlaceInRowOrder(const unsigned char* source, std::uint64_t column_bytes, std::uint64_t rows,
                     std::uint64_t columns, std::int32_t* out, std::uint64_t out_stride,
                     SquareTransposer transpose) noexcept;

// One field: value in decimal and "; " at out; returns the end of that text. Needs kFieldRoom
// bytes at out.
char* FormatField(std::int32_t value, char* out) noexcept;

// The word at bytes, little-endian.
std::int32_t LoadWord(const unsigned char* bytes) noexcept;

}  // namespace qlx
