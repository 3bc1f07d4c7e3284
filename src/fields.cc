// The portable field formatter and transposer: the whole path of processors without vector
// routines, and the reference that the vector routines are checked against.
#include "fields.h"

#include <array>
#include <bit>
#include <cstring>

#include "decimal_tables.h"

namespace qlx {
namespace {

// Per highest set bit of a value: the digit count of its smallest value in the high word, and
// in the low word what makes the sum carry into the high word once the value reaches the next
// power of ten.
constexpr std::array<std::uint64_t, 32> DigitCountTable() {
  std::array<std::uint64_t, 32> table{};
  for (int bit = 0; bit < 32; ++bit) {
    const BitLengthDigits digits = DigitsOfHighestBit(bit);
    table[static_cast<std::size_t>(bit)] =
        (std::uint64_t{digits.fewest} << 32) +
        (digits.one_more_from != 0 ? (std::uint64_t{1} << 32) - digits.one_more_from : 0);
  }
  return table;
}

constexpr std::array<std::uint64_t, 32> kDigitCountTable = DigitCountTable();

constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void StoreLittleEndian64(char* out, std::uint64_t word) noexcept {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(out, &word, sizeof word);
}

// Fewer than eight rows at a time take a word or a few from each column, a cache line each:
// asking for the line this many columns ahead hides part of the wait for it (nearer hid less of
// it, farther no more).
constexpr std::uint64_t kPrefetchColumns = 64;

// Number of decimal digits of value, 1 for 0.
unsigned DigitCount(std::uint32_t value) noexcept {
  const auto highest_bit = static_cast<std::size_t>(31 - std::countl_zero(value | 1));
  return static_cast<unsigned>((value + kDigitCountTable[highest_bit]) >> 32);
}

// The eight decimal digits of value (below 10^8), the first in the lowest byte: each of the two
// halves of four digits, then each pair, is split in parallel lanes of one word.
std::uint64_t EightDigits(std::uint32_t value) noexcept {
  const std::uint64_t merged = (value / 10000) | (std::uint64_t{value % 10000} << 32);
  const std::uint64_t top = ((merged * 10486) >> 20) & 0x0000007F0000007FULL;
  const std::uint64_t pairs = ((merged - 100 * top) << 16) + top;
  std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
  tens += (pairs - 10 * tens) << 8;
  return tens + 0x3030303030303030ULL;
}

}  // namespace

// Without a branch: the digits are written left-aligned as ten, and the separator lands after
// the significant ones.
char* FormatField(std::int32_t value, char* out) noexcept {
  const auto bits = static_cast<std::uint32_t>(value);
  const std::uint32_t negative = bits >> 31;
  const std::uint32_t magnitude = (bits ^ (0u - negative)) + negative;
  *out = '-';
  out += negative;
  const unsigned digits = DigitCount(magnitude);
  const std::uint64_t left_aligned = magnitude * kPowersOfTen[10 - digits];
  const auto leading = static_cast<std::uint32_t>(left_aligned / 100000000);
  const auto rest = static_cast<std::uint32_t>(left_aligned % 100000000);
  std::memcpy(out, &kTwoDigits[2 * leading], 2);
  StoreLittleEndian64(out + 2, EightDigits(rest));
  std::memcpy(out + digits, "; ", 2);
  return out + digits + 2;
}

std::int32_t LoadWord(const unsigned char* bytes) noexcept {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  return static_cast<std::int32_t>(word);
}

void TransposeSquarePortable(const unsigned char* column, std::uint64_t column_bytes,
                             std::int32_t* tile, std::uint64_t stride) {
  for (std::uint64_t c = 0; c < 8; ++c, column += column_bytes) {
    for (std::uint64_t r = 0; r < 8; ++r) tile[r * stride + c] = LoadWord(column + 4 * r);
  }
}

void PlaceInRowOrder(const unsigned char* source, std::uint64_t column_bytes, std::uint64_t rows,
                     std::uint64_t columns, std::int32_t* out, std::uint64_t out_stride,
                     SquareTransposer transpose) noexcept {
  std::uint64_t row = 0;
  for (; row + 8 <= rows; row += 8) {
    std::uint64_t column = 0;
    for (; column + 8 <= columns; column += 8) {
      transpose(source + column * column_bytes + 4 * row, column_bytes,
                out + row * out_stride + column, out_stride);
    }
    for (; column < columns; ++column) {
      const unsigned char* word = source + column * column_bytes + 4 * row;
      for (std::uint64_t r = 0; r < 8; ++r)
        out[(row + r) * out_stride + column] = LoadWord(word + 4 * r);
    }
  }
  if (row == rows) return;
  for (std::uint64_t column = 0; column < columns; ++column) {
    if (column + kPrefetchColumns < columns) {
      __builtin_prefetch(source + (column + kPrefetchColumns) * column_bytes + 4 * row);
    }
    const unsigned char* word = source + column * column_bytes + 4 * row;
    for (std::uint64_t r = row; r < rows; ++r)
      out[r * out_stride + column] = LoadWord(word + 4 * (r - row));
  }
}

char* FormatFieldsPortable(const std::int32_t* values, std::size_t count, std::uint64_t columns,
                           std::uint64_t& column, char* out) {
  const FieldTextCheck check(count, columns, column, out);
  for (std::size_t i = 0; i < count; ++i) {
    out = FormatField(values[i], out);
    if (++column == columns) {
      column = 0;
      std::memcpy(out, "\r\n", 2);
      out += 2;
    }
  }
  return check.Ended(out);
}

}  // namespace qlx
