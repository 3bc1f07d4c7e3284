// The AVX-512 field formatter for x86-64 processors that have AVX-512 with byte permutes and
// byte compression.
//
// Sixteen values at a time, without a branch per value: the digits of all of them are computed
// in vector lanes, one byte permutation per four values lays each field out in a 16-byte slot
// ('-', ten digits, "; ", "\r\n"), and one compression per four values keeps the bytes the
// field has: its sign, its significant digits, "; ", and a line end after the last column.
// Sixteen values below 10^4 with at most two line ends among them take 8-byte slots ('-',
// four digits, "; "), eight per compression, cut after a field that ends a row.
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstring>

#include "decimal_tables.h"
#include "fields-x86.h"
#include "fields.h"

namespace qlx {
namespace {

constexpr std::size_t kValues = 16;

// The order of the values in the lanes of the digit computation: 128-bit lane L holds values
// 2L, 2L + 1, 8 + 2L and 9 + 2L, so that interleaving within lanes puts the digits of values
// 0-7 in one vector and those of values 8-15 in another, each in value order.
constexpr std::size_t DivisionLane(std::size_t value) {
  return value < 8 ? 4 * (value / 2) + value % 2 : 4 * ((value - 8) / 2) + 2 + value % 2;
}

struct alignas(64) Words {
  std::array<std::uint32_t, 16> words;
};
struct alignas(64) Bytes {
  std::array<unsigned char, 64> bytes;
};

constexpr Words MakeDivisionOrder() {
  Words order{};
  for (std::size_t value = 0; value < kValues; ++value) {
    order.words[DivisionLane(value)] = static_cast<std::uint32_t>(value);
  }
  return order;
}

constexpr Words kDivisionOrder = MakeDivisionOrder();

// Byte permutations that lay out four fields of any size, one per 16-byte slot: '-', the two
// digits of m / 10^8 (from the second table, 64 bytes on, at 4 * lane), the eight of
// m % 10^8 (from the first table, at 8 * (value % 8)), "; " and "\r\n". Bytes that are not
// permuted keep the index, which is then the character itself.
constexpr __mmask64 kPermutedDigits = 0x07FE07FE07FE07FEull;

constexpr std::array<Bytes, 4> MakeSlotIndices() {
  std::array<Bytes, 4> indices{};
  for (std::size_t value = 0; value < kValues; ++value) {
    auto* slot = &indices[value / 4].bytes[16 * (value % 4)];
    slot[0] = '-';
    slot[1] = static_cast<unsigned char>(64 + 4 * DivisionLane(value));
    slot[2] = static_cast<unsigned char>(64 + 4 * DivisionLane(value) + 1);
    for (std::size_t digit = 0; digit < 8; ++digit) {
      slot[3 + digit] = static_cast<unsigned char>(8 * (value % 8) + digit);
    }
    slot[11] = ';';
    slot[12] = ' ';
    slot[13] = '\r';
    slot[14] = '\n';
  }
  return indices;
}

alignas(64) constexpr std::array<Bytes, 4> kSlotIndices = MakeSlotIndices();

// Which bytes of a 16-byte slot a field keeps: bit 0 the '-', bits 11 - digits to 10 the
// digits, bits 11 and 12 "; ", bits 13 and 14 the line end.
constexpr std::uint32_t kKeepLineEnd = 0x6000;
constexpr std::uint32_t KeepDigits(std::uint32_t digits) {
  return (0x1FFFu << (11 - digits)) & 0x1FFFu;
}

// Indexed by the leading zero bits of magnitude | 1: the kept bytes for the fewest digits a
// magnitude of that bit length has, and the power of ten from which it has one more (all
// ones: none).
struct DigitTables {
  Words keep_low, keep_high, power_low, power_high;
};

constexpr DigitTables MakeDigitTables() {
  DigitTables tables{};
  for (int zeros = 0; zeros < 32; ++zeros) {
    const BitLengthDigits digits = DigitsOfHighestBit(31 - zeros);
    auto& keep = zeros < 16 ? tables.keep_low : tables.keep_high;
    auto& next = zeros < 16 ? tables.power_low : tables.power_high;
    keep.words[static_cast<std::size_t>(zeros % 16)] = KeepDigits(digits.fewest);
    next.words[static_cast<std::size_t>(zeros % 16)] =
        digits.one_more_from != 0 ? static_cast<std::uint32_t>(digits.one_more_from) : UINT32_MAX;
  }
  return tables;
}

constexpr DigitTables kDigitTables = MakeDigitTables();

// Byte permutations for eight values below 10^4, one per 8-byte slot: '-', the four digits
// (at 4 * value), "; ".
constexpr __mmask64 kPermutedSmallDigits = 0x1E1E1E1E1E1E1E1Eull;

constexpr std::array<Bytes, 2> MakeSmallSlotIndices() {
  std::array<Bytes, 2> indices{};
  for (std::size_t value = 0; value < kValues; ++value) {
    auto* slot = &indices[value / 8].bytes[8 * (value % 8)];
    slot[0] = '-';
    for (std::size_t digit = 0; digit < 4; ++digit) {
      slot[1 + digit] = static_cast<unsigned char>(4 * value + digit);
    }
    slot[5] = ';';
    slot[6] = ' ';
  }
  return indices;
}

alignas(64) constexpr std::array<Bytes, 2> kSmallSlotIndices = MakeSmallSlotIndices();

// Where the line ends fall among the values, sixteen at a time.
class LineEnds {
 public:
  LineEnds(std::uint64_t columns, std::uint64_t column) noexcept
      : columns_(columns), column_(column), pattern_(Pattern(columns)), step_(kValues % columns) {}

  // Bit i set where value i of the next count (at most 16) ends a row; moves past them.
  std::uint32_t Take(std::size_t count) noexcept {
    const std::uint64_t before_line_end = columns_ - 1 - column_;
    const std::uint32_t ends =
        before_line_end < kValues
            ? static_cast<std::uint32_t>(pattern_ << before_line_end) & ((1u << count) - 1)
            : 0;
    column_ += count == kValues ? step_ : count % columns_;
    if (column_ >= columns_) column_ -= columns_;
    return ends;
  }
  std::uint64_t column() const noexcept { return column_; }

 private:
  // A bit every `columns` bits from bit 0.
  static std::uint64_t Pattern(std::uint64_t columns) noexcept {
    std::uint64_t pattern = 0;
    for (std::uint64_t bit = 0; bit < 64; bit += columns) pattern |= std::uint64_t{1} << bit;
    return pattern;
  }

  std::uint64_t columns_, column_, pattern_, step_;
};

#define QLX2CSV_AVX512 "avx512f,avx512bw,avx512vl,avx512cd,avx512vbmi,avx512vbmi2,popcnt"

// A vector with x in every lane, which GCC then builds once before the loop and keeps in a
// register: where it sees the constant it builds the vector anew in every pass and turns 16-bit
// multiplications by it into chains of shifts and adds, a much slower routine. Clang does
// neither, and does better seeing it.
template <typename Lane>
[[gnu::target(QLX2CSV_AVX512), gnu::always_inline]] inline __m512i Splat(Lane x) {
  static_assert(sizeof(Lane) == 2 || sizeof(Lane) == 4);
  __m512i vector;
  if constexpr (sizeof(Lane) == 2) {
    vector = _mm512_set1_epi16(static_cast<short>(x));
  } else {
    vector = _mm512_set1_epi32(static_cast<int>(x));
  }
#if !defined(__clang__)
  asm("" : "+v"(vector));
#endif
  return vector;
}

// Each 16-bit lane below 100 becomes its two ASCII digits, the first in the low byte:
// 256 * ones + tens is 256 * value - 2559 * tens.
[[gnu::target(QLX2CSV_AVX512), gnu::always_inline]] inline __m512i PairsToAscii(__m512i pairs) {
  const __m512i tens = _mm512_mulhi_epu16(pairs, Splat(short{6554}));
  return _mm512_add_epi16(
      _mm512_add_epi16(_mm512_slli_epi16(pairs, 8),
                       _mm512_mullo_epi16(tens, Splat(static_cast<short>(0xF601)))),
      Splat(short{0x3030}));
}

// The kept bytes of text go to out; returns their end. Unless exact, all 64 bytes are
// stored: the fields after them cover what lies past the kept ones.
template <bool kExact>
[[gnu::target(QLX2CSV_AVX512), gnu::always_inline]] inline char* Put(char* out, __m512i text,
                                                                     std::uint64_t keep) {
  const __m512i packed = _mm512_maskz_compress_epi8(_cvtu64_mask64(keep), text);
  const int length = std::popcount(keep);
  if constexpr (kExact) {
    _mm512_mask_storeu_epi8(out, _cvtu64_mask64((std::uint64_t{1} << length) - 1), packed);
  } else {
    _mm512_storeu_si512(out, packed);
  }
  return out + length;
}

// Sixteen fields of any size, those not valid left out: each magnitude is split into c, e, b
// with m = c * 10^8 + e * 10^4 + b.
template <bool kExact>
[[gnu::target(QLX2CSV_AVX512), gnu::always_inline]] inline char* FormatAny(
    __m512i magnitude, __m512i negative, __mmask16 valid, std::uint32_t line_ends, char* out) {
  const __m512i ordered =
      _mm512_permutexvar_epi32(_mm512_load_si512(kDivisionOrder.words.data()), magnitude);
  // The quotient by 10^4 is the high part of a 64-bit product, exact for every 32-bit value.
  const __m512i reciprocal = Splat(0xD1B71759u);
  const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(ordered, reciprocal), 45);
  const __m512i odd =
      _mm512_srli_epi64(_mm512_mul_epu32(_mm512_srli_epi64(ordered, 32), reciprocal), 13);
  const __m512i q = _mm512_mask_blend_epi32(0xAAAA, even, odd);
  const __m512i b = _mm512_sub_epi32(ordered, _mm512_mullo_epi32(q, Splat(10000)));
  // q is below 2^18: q / 10^4 is (q / 16) / 625, and that a 32-bit product gives exactly.
  const __m512i c =
      _mm512_srli_epi32(_mm512_mullo_epi32(_mm512_srli_epi32(q, 4), Splat(214749)), 27);
  const __m512i e = _mm512_sub_epi32(q, _mm512_mullo_epi32(c, Splat(10000)));

  // Digits of e and b: each 16-bit lane split into hundreds, then into tens and ones.
  const __m512i groups = _mm512_or_si512(e, _mm512_slli_epi32(b, 16));
  const __m512i hundreds = _mm512_srli_epi16(_mm512_mulhi_epu16(groups, Splat(short{5243})), 3);
  const __m512i below_hundred =
      _mm512_sub_epi16(groups, _mm512_mullo_epi16(hundreds, Splat(short{100})));
  const __m512i digits_low = PairsToAscii(_mm512_unpacklo_epi16(hundreds, below_hundred));
  const __m512i digits_high = PairsToAscii(_mm512_unpackhi_epi16(hundreds, below_hundred));
  const __m512i heads = PairsToAscii(c);

  // The kept bytes: from the bit length, the digit count, one more from the next power of
  // ten. The smallest value's magnitude 2^31 has 32 bits, as unsigned.
  const __m512i zeros = _mm512_lzcnt_epi32(_mm512_or_si512(magnitude, Splat(1)));
  const __m512i fewest =
      _mm512_permutex2var_epi32(_mm512_load_si512(kDigitTables.keep_low.words.data()), zeros,
                                _mm512_load_si512(kDigitTables.keep_high.words.data()));
  const __m512i power =
      _mm512_permutex2var_epi32(_mm512_load_si512(kDigitTables.power_low.words.data()), zeros,
                                _mm512_load_si512(kDigitTables.power_high.words.data()));
  const __mmask16 one_more = _mm512_cmpge_epu32_mask(magnitude, power);
  __m512i keep = _mm512_ternarylogic_epi32(fewest, _mm512_maskz_srli_epi32(one_more, fewest, 1),
                                           negative, 0xFE);
  keep = _mm512_mask_or_epi32(keep, _cvtu32_mask16(line_ends), keep, Splat(kKeepLineEnd));
  std::uint64_t keeps[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(keeps), _mm512_maskz_cvtepi32_epi16(valid, keep));

  for (std::size_t four = 0; four < 4; ++four) {
    const __m512i indices = _mm512_load_si512(kSlotIndices[four].bytes.data());
    const __m512i text = _mm512_mask2_permutex2var_epi8(four < 2 ? digits_low : digits_high,
                                                        indices, kPermutedDigits, heads);
    out = Put<kExact>(out, text, keeps[four]);
  }
  return out;
}

// Sixteen fields of magnitudes below 10^4. A line end cuts the text of its eight after its
// field, so that the rest is compressed again.
template <bool kExact, bool kLineEnds>
[[gnu::target(QLX2CSV_AVX512), gnu::always_inline]] inline char* FormatSmall(
    __m512i magnitude, __m512i negative, std::uint32_t line_ends, char* out) {
  // The high 16 bits of each lane are zero: the 16-bit steps leave them so.
  const __m512i hundreds = _mm512_srli_epi16(_mm512_mulhi_epu16(magnitude, Splat(short{5243})), 3);
  const __m512i below_hundred =
      _mm512_sub_epi16(magnitude, _mm512_mullo_epi16(hundreds, Splat(short{100})));
  const __m512i digits =
      PairsToAscii(_mm512_or_si512(hundreds, _mm512_slli_epi32(below_hundred, 16)));

  // Kept bytes of an 8-byte slot: bit 0 the '-', bits 4 - digits to 4 the digits, 5 and 6 "; ".
  __m512i keep = _mm512_or_si512(negative, Splat(0x70));
  keep =
      _mm512_mask_or_epi32(keep, _mm512_cmpgt_epu32_mask(magnitude, Splat(9)), keep, Splat(0x08));
  keep =
      _mm512_mask_or_epi32(keep, _mm512_cmpgt_epu32_mask(magnitude, Splat(99)), keep, Splat(0x04));
  keep =
      _mm512_mask_or_epi32(keep, _mm512_cmpgt_epu32_mask(magnitude, Splat(999)), keep, Splat(0x02));
  const __m128i kept = _mm512_cvtepi32_epi8(keep);
  const std::uint64_t keeps[2] = {static_cast<std::uint64_t>(_mm_cvtsi128_si64(kept)),
                                  static_cast<std::uint64_t>(_mm_extract_epi64(kept, 1))};

#pragma GCC unroll 2  // else GCC takes each eight's kept bytes from memory
  for (std::size_t eight = 0; eight < 2; ++eight) {
    const __m512i indices = _mm512_load_si512(kSmallSlotIndices[eight].bytes.data());
    const __m512i text =
        _mm512_mask_permutexvar_epi8(indices, kPermutedSmallDigits, indices, digits);
    if constexpr (!kLineEnds) {
      out = Put<kExact>(out, text, keeps[eight]);
      continue;
    }
    std::uint64_t keep_rest = keeps[eight];
    for (std::uint32_t ends = (line_ends >> (8 * eight)) & 0xFF; ends != 0; ends &= ends - 1) {
      const int fields = std::countr_zero(ends) + 1;
      const std::uint64_t before =
          fields == 8 ? UINT64_MAX : (std::uint64_t{1} << (8 * fields)) - 1;
      out = Put<kExact>(out, text, keep_rest & before);
      std::memcpy(out, "\r\n", 2);
      out += 2;
      keep_rest &= ~before;
    }
    if (keep_rest != 0) out = Put<kExact>(out, text, keep_rest);
  }
  return out;
}

// Up to sixteen values; reads no further.
template <bool kExact>
[[gnu::target(QLX2CSV_AVX512), gnu::always_inline]] inline char* FormatGroup(
    const std::int32_t* values, std::size_t count, LineEnds& line_ends, char* out) {
  const __mmask16 valid = _cvtu32_mask16((1u << count) - 1);
  const __m512i value = _mm512_maskz_loadu_epi32(valid, values);
  const __m512i magnitude = _mm512_abs_epi32(value);  // 2^31 for the smallest value, as unsigned
  const __m512i negative = _mm512_srli_epi32(value, 31);
  const std::uint32_t ends = line_ends.Take(count);
  // With more than two line ends the slots that have room for them are faster.
  if (count == kValues && std::popcount(ends) <= 2 &&
      _mm512_cmpgt_epu32_mask(magnitude, Splat(9999)) == 0) {
    return ends == 0 ? FormatSmall<kExact, false>(magnitude, negative, 0, out)
                     : FormatSmall<kExact, true>(magnitude, negative, ends, out);
  }
  return FormatAny<kExact>(magnitude, negative, valid, ends, out);
}

}  // namespace

bool ProcessorRunsAvx512Fields() noexcept {
  const X86Features& has = ProcessorFeatures();
  return has.avx512f && has.avx512bw && has.avx512vl && has.avx512cd && has.avx512vbmi &&
         has.avx512vbmi2 && has.popcnt;
}

// Groups with sixteen values or more after them store whole vectors; the last ones only their
// text. GCC 12 takes the unused inputs that its AVX-512 intrinsics pass on for uninitialised
// values, and says so of the function they are inlined into: this one.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
[[gnu::target(QLX2CSV_AVX512)]] char* FormatFieldsAvx512(const std::int32_t* values,
                                                         std::size_t count, std::uint64_t columns,
                                                         std::uint64_t& column, char* out) {
  const FieldTextCheck check(count, columns, column, out);
  LineEnds line_ends(columns, check.first_column);
  std::size_t done = 0;
  for (; count - done >= 2 * kValues; done += kValues) {
    out = FormatGroup<false>(values + done, kValues, line_ends, out);
  }
  for (; done < count; done += kValues) {
    const std::size_t rest = count - done;
    out = FormatGroup<true>(values + done, rest < kValues ? rest : kValues, line_ends, out);
  }
  column = line_ends.column();
  return check.Ended(out);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace qlx
