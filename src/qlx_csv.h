// The QLX layout (column blocks of little-endian int32 words) and the CSV rows written from it.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "fields.h"
#include "platform.h"

namespace qlx {

// FormatField writes at most this many bytes, some of them past the field it returns.
inline constexpr std::size_t kFieldRoom = 16;

namespace detail {

// Per bit length of a value: the digit count of its smallest value in the high word, and in
// the low word what makes the sum carry into the high word once the value reaches the next
// power of ten.
constexpr std::array<std::uint64_t, 32> DigitCountTable() {
  std::array<std::uint64_t, 32> table{};
  for (int bits = 0; bits < 32; ++bits) {
    const std::uint64_t smallest = bits == 0 ? 0 : std::uint64_t{1} << bits;
    const std::uint64_t largest = (std::uint64_t{1} << (bits + 1)) - 1;
    std::uint64_t digits = 1;
    std::uint64_t power = 10;
    while (power <= smallest) {
      power *= 10;
      ++digits;
    }
    table[static_cast<std::size_t>(bits)] =
        (digits << 32) + (power <= largest ? (std::uint64_t{1} << 32) - power : 0);
  }
  return table;
}

inline constexpr std::array<std::uint64_t, 32> kDigitCountTable = DigitCountTable();

inline constexpr std::uint64_t kPowersOfTen[11] = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000, 10000000000};

inline constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline void StoreLittleEndian64(char* out, std::uint64_t word) noexcept {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(out, &word, sizeof word);
}

}  // namespace detail

// Number of decimal digits of value, 1 for 0.
inline unsigned DigitCount(std::uint32_t value) noexcept {
  const auto bits = static_cast<std::size_t>(31 - std::countl_zero(value | 1));
  return static_cast<unsigned>((value + detail::kDigitCountTable[bits]) >> 32);
}

// The eight decimal digits of value (below 10^8), the first in the lowest byte: each of the two
// halves of four digits, then each pair, is split in parallel lanes of one word.
inline std::uint64_t EightDigits(std::uint32_t value) noexcept {
  const std::uint64_t merged = (value / 10000) | (std::uint64_t{value % 10000} << 32);
  const std::uint64_t top = ((merged * 10486) >> 20) & 0x0000007F0000007FULL;
  const std::uint64_t pairs = ((merged - 100 * top) << 16) + top;
  std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000FULL;
  tens += (pairs - 10 * tens) << 8;
  return tens + 0x3030303030303030ULL;
}

// Writes value in decimal and "; " at out and returns the end of that text. Without a branch:
// the digits are written left-aligned as ten, and the separator lands after the significant
// ones. Needs kFieldRoom bytes at out.
inline char* FormatField(std::int32_t value, char* out) noexcept {
  const auto bits = static_cast<std::uint32_t>(value);
  const std::uint32_t negative = bits >> 31;
  const std::uint32_t magnitude = (bits ^ (0u - negative)) + negative;
  *out = '-';
  out += negative;
  const unsigned digits = DigitCount(magnitude);
  const std::uint64_t left_aligned = magnitude * detail::kPowersOfTen[10 - digits];
  const auto leading = static_cast<std::uint32_t>(left_aligned / 100000000);
  const auto rest = static_cast<std::uint32_t>(left_aligned % 100000000);
  std::memcpy(out, &detail::kTwoDigits[2 * leading], 2);
  detail::StoreLittleEndian64(out + 2, EightDigits(rest));
  std::memcpy(out + digits, "; ", 2);
  return out + digits + 2;
}

// A mapped input, which the row writer keeps from growing in memory and proves unchanged.
class MappedInput {
 public:
  // Raises EInOutError when the file is no longer as it was mapped.
  virtual void CheckUnchanged() = 0;
  // Gives back the pages of [offset, offset + length) of the view.
  virtual void Release(std::uint64_t offset, std::uint64_t length) noexcept = 0;

 protected:
  ~MappedInput() = default;
};

struct RowWriterSettings {
  // Threads that format rows ahead of the writer; 0 formats them on the writer's thread.
  unsigned workers = 0;
  // data is a mapped view of this file: the pages behind the rows written are given back, so
  // that the memory the run takes does not grow with the file, and the file is checked before
  // each block is written, so that the CSV stays a prefix of the text of the file as mapped.
  MappedInput* mapped = nullptr;
};

// Writes the CSV rows of a QLX file held in data. A column count of 0 raises EDivByZero
// before anything is written; a negative one, or more columns than the file has room for,
// writes nothing.
void RowWriter(const unsigned char* data, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv, const RowWriterSettings& settings = {});

namespace detail {

// kTiled gathers rows a tile at a time for the formatter; kPlain reads each word where it
// lies and formats it alone. Both write the same bytes.
enum class RowOrder { kPlain, kTiled };

void WriteRows(const unsigned char* data, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv, RowOrder order, FieldFormatter format,
               const RowWriterSettings& settings = {});

}  // namespace detail

}  // namespace qlx
