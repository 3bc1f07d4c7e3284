// The decimal facts that the field formatters build their tables from: the powers of ten, and
// the digit counts of the magnitudes of each bit length.
#pragma once

#include <array>
#include <cstdint>

namespace qlx {

// 10^0 to 10^10, the first power above every 32-bit magnitude.
inline constexpr std::array<std::uint64_t, 11> kPowersOfTen = [] {
  std::array<std::uint64_t, 11> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

// The decimal digits of the magnitudes whose highest set bit is the same (0 has bit 0): the
// fewest any of them has, and the power of ten from which they have one more (0 when none
// reaches it).
struct BitLengthDigits {
  std::uint32_t fewest;
  std::uint64_t one_more_from;
};

constexpr BitLengthDigits DigitsOfHighestBit(int highest_bit) {
  const std::uint64_t smallest = highest_bit == 0 ? 0 : std::uint64_t{1} << highest_bit;
  const std::uint64_t largest = (std::uint64_t{1} << (highest_bit + 1)) - 1;
  std::uint32_t digits = 1;
  while (kPowersOfTen[digits] <= smallest) ++digits;
  return {digits, kPowersOfTen[digits] <= largest ? kPowersOfTen[digits] : 0};
}

}  // namespace qlx
