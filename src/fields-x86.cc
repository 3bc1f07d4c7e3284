// Vector routines for x86-64, chosen at run time so that the program runs on every x86-64 (the
// AVX-512 formatter is in fields-avx512.cc).
//
// Four values at a time, without a branch: each magnitude is split into c, e, b with
// m = c * 10^8 + e * 10^4 + b, the digits of all of them are computed in 16-bit lanes, and one
// byte shuffle per value drops the leading zeros, puts a '-' in front of negative values and
// "; " behind. Each field is then one 16-byte store.
#include "fields-x86.h"

#include <immintrin.h>

#include <array>
#include <cstring>

#include "fields.h"

namespace qlx {
namespace {

// The field text is assembled from a 16-byte source: the two digits of c, then '-', ';' and
// ' ', three zero bytes, then the eight digits of e and b.
constexpr int kSourceMinus = 2;
constexpr int kSourceSemicolon = 3;
constexpr int kSourceBlank = 4;
constexpr int kDigitPositions[10] = {0, 1, 8, 9, 10, 11, 12, 13, 14, 15};

struct alignas(16) ShuffleMask {
  std::array<unsigned char, 16> bytes;
};

// Masks indexed by (digits - 1) + 10 * negative.
constexpr std::array<ShuffleMask, 20> MakeShuffleMasks() {
  std::array<ShuffleMask, 20> masks{};
  for (int negative = 0; negative < 2; ++negative) {
    for (int digits = 1; digits <= 10; ++digits) {
      ShuffleMask& mask = masks[static_cast<std::size_t>(digits - 1 + 10 * negative)];
      mask.bytes.fill(0x80);
      std::size_t at = 0;
      if (negative != 0) mask.bytes[at++] = kSourceMinus;
      for (int i = 10 - digits; i < 10; ++i) {
        mask.bytes[at++] = static_cast<unsigned char>(kDigitPositions[i]);
      }
      mask.bytes[at++] = kSourceSemicolon;
      mask.bytes[at++] = kSourceBlank;
    }
  }
  return masks;
}

alignas(64) constexpr std::array<ShuffleMask, 20> kShuffleMasks = MakeShuffleMasks();

// 10^k - 1 for k = 1..9: a magnitude above k of them has k + 1 digits.
constexpr std::int32_t kBelowPowersOfTen[9] = {9,      99,      999,      9999,     99999,
                                               999999, 9999999, 99999999, 999999999};

// Values below 10^4 go out two fields per store. The source of a pair: the four digits of the
// first value, the four of the second, then '-', ';' and ' '. Masks are indexed by
// (digits0 - 1) + 4 * negative0 + 8 * ((digits1 - 1) + 4 * negative1).
constexpr int kPairMinus = 8;
constexpr int kPairSemicolon = 9;
constexpr int kPairBlank = 10;

constexpr std::array<ShuffleMask, 64> MakePairMasks() {
  std::array<ShuffleMask, 64> masks{};
  for (std::size_t index = 0; index < 64; ++index) {
    ShuffleMask& mask = masks[index];
    mask.bytes.fill(0x80);
    std::size_t at = 0;
    for (std::size_t field = 0; field < 2; ++field) {
      const std::size_t code = field == 0 ? index % 8 : index / 8;
      const std::size_t digits = code % 4 + 1;
      if (code >= 4) mask.bytes[at++] = kPairMinus;
      for (std::size_t i = 4 - digits; i < 4; ++i) {
        mask.bytes[at++] = static_cast<unsigned char>(4 * field + i);
      }
      mask.bytes[at++] = kPairSemicolon;
      mask.bytes[at++] = kPairBlank;
    }
  }
  return masks;
}

alignas(64) constexpr std::array<ShuffleMask, 64> kPairMasks = MakePairMasks();

// Quotient and remainder of every 32-bit lane by 10^4: the quotient is the high part of a
// 64-bit product, exact for every 32-bit value.
[[gnu::target("sse4.1"), gnu::always_inline]] inline void DivMod10000(__m128i x, __m128i& quotient,
                                                                      __m128i& remainder) {
  const __m128i reciprocal = _mm_set1_epi32(static_cast<int>(0xD1B71759u));
  const __m128i even = _mm_srli_epi64(_mm_mul_epu32(x, reciprocal), 45);
  const __m128i odd = _mm_srli_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), reciprocal), 45);
  quotient = _mm_blend_epi16(even, _mm_slli_epi64(odd, 32), 0xCC);
  remainder = _mm_sub_epi32(x, _mm_mullo_epi32(quotient, _mm_set1_epi32(10000)));
}

// The text a layout describes: the mask at its byte offset in masks shuffles the source, and
// the text is as long as its high 16 bits say.
[[gnu::target("sse4.1"), gnu::always_inline]] inline char* Emit(char* out, __m128i source,
                                                                const ShuffleMask* masks,
                                                                std::uint32_t layout) {
  const auto* mask = reinterpret_cast<const char*>(masks) + (layout & 0xFFFF);
  _mm_storeu_si128(
      reinterpret_cast<__m128i*>(out),
      _mm_shuffle_epi8(source, _mm_load_si128(reinterpret_cast<const __m128i*>(mask))));
  return out + (layout >> 16);
}

// One field from its source and layout.
[[gnu::target("sse4.1"), gnu::always_inline]] inline char* EmitField(char* out, __m128i source,
                                                                     std::uint32_t layout) {
  return Emit(out, source, kShuffleMasks.data(), layout);
}

// The fields of a group, with the line ends that fall in it: with at least as many columns as
// the group has values, at most one, found before the group rather than at every field.
template <std::size_t kGroup>
[[gnu::target("sse4.1"), gnu::always_inline]] inline char* EmitGroup(
    char* out, const __m128i (&sources)[kGroup], const std::uint32_t (&layouts)[kGroup],
    std::size_t count, std::uint64_t columns, std::uint64_t& column) {
  if (columns < kGroup) {
    for (std::size_t i = 0; i < count; ++i) {
      out = EmitField(out, sources[i], layouts[i]);
      std::memcpy(out, "\r\n", 2);
      const bool line_end = ++column == columns;
      column = line_end ? 0 : column;
      out += 2 * static_cast<std::size_t>(line_end);
    }
    return out;
  }
  std::size_t first = 0;
  const std::uint64_t before_line_end = columns - 1 - column;
  if (before_line_end < count) {
    for (std::size_t i = 0; i <= before_line_end; ++i) out = EmitField(out, sources[i], layouts[i]);
    std::memcpy(out, "\r\n", 2);
    out += 2;
    first = before_line_end + 1;
    column = 0;
  }
  for (std::size_t i = first; i < count; ++i) out = EmitField(out, sources[i], layouts[i]);
  column += count - first;
  return out;
}

// Per value, the byte offset of its shuffle mask (indexed by (digits - 1) + 10 * negative) in
// the low 16 bits and the field's length in the high 16 bits.
[[gnu::target("sse4.1"), gnu::always_inline]] inline __m128i Layout(__m128i digits,
                                                                    __m128i negative) {
  const __m128i index = _mm_add_epi32(_mm_sub_epi32(digits, _mm_set1_epi32(1)),
                                      _mm_mullo_epi32(negative, _mm_set1_epi32(10)));
  const __m128i length = _mm_add_epi32(_mm_add_epi32(digits, negative), _mm_set1_epi32(2));
  return _mm_or_si128(_mm_slli_epi32(index, 4), _mm_slli_epi32(length, 16));
}

// Each 16-bit lane below 100 becomes its two ASCII digits, the first in the low byte.
[[gnu::target("sse4.1"), gnu::always_inline]] inline __m128i PairsToAscii(__m128i pairs) {
  const __m128i tens = _mm_mulhi_epu16(pairs, _mm_set1_epi16(6554));
  const __m128i ones = _mm_sub_epi16(pairs, _mm_mullo_epi16(tens, _mm_set1_epi16(10)));
  return _mm_add_epi16(_mm_or_si128(tens, _mm_slli_epi16(ones, 8)), _mm_set1_epi16(0x3030));
}

[[gnu::target("sse4.1")]] char* FormatFieldsSse41(const std::int32_t* values, std::size_t count,
                                                  std::uint64_t columns, std::uint64_t& column,
                                                  char* out) {
  for (std::size_t done = 0; done < count; done += 4) {
    const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + done));
    const __m128i negative = _mm_srli_epi32(value, 31);
    const __m128i magnitude = _mm_abs_epi32(value);  // 2^31 for the smallest value, as unsigned

    __m128i q, b, c, e;
    DivMod10000(magnitude, q, b);
    DivMod10000(q, c, e);

    // Digits of e and b: each 16-bit lane split into hundreds, then into tens and ones.
    const __m128i groups = _mm_or_si128(e, _mm_slli_epi32(b, 16));
    const __m128i hundreds = _mm_srli_epi16(_mm_mulhi_epu16(groups, _mm_set1_epi16(5243)), 3);
    const __m128i below_hundred =
        _mm_sub_epi16(groups, _mm_mullo_epi16(hundreds, _mm_set1_epi16(100)));
    const __m128i digits01 = PairsToAscii(_mm_unpacklo_epi16(hundreds, below_hundred));
    const __m128i digits23 = PairsToAscii(_mm_unpackhi_epi16(hundreds, below_hundred));

    // c is below 43: its two digits, then "-; " in each 32-bit lane.
    const __m128i c_tens = _mm_srli_epi32(_mm_mullo_epi16(c, _mm_set1_epi32(205)), 11);
    const __m128i c_ones = _mm_sub_epi32(c, _mm_mullo_epi16(c_tens, _mm_set1_epi32(10)));
    const __m128i heads =
        _mm_add_epi32(_mm_or_si128(c_tens, _mm_slli_epi32(c_ones, 8)), _mm_set1_epi32(0x3B2D3030));
    const __m128i blank = _mm_set1_epi32(' ');
    const __m128i heads01 = _mm_unpacklo_epi32(heads, blank);
    const __m128i heads23 = _mm_unpackhi_epi32(heads, blank);

    // Digit counts: 1 plus the number of powers of ten up to the magnitude. 2^31 and
    // 2^31 - 1 have the same count: capped, the magnitude compares as signed.
    const __m128i capped = _mm_min_epu32(magnitude, _mm_set1_epi32(INT32_MAX));
    __m128i digits = _mm_set1_epi32(1);
    for (const std::int32_t below : kBelowPowersOfTen) {
      digits = _mm_sub_epi32(digits, _mm_cmpgt_epi32(capped, _mm_set1_epi32(below)));
    }
    alignas(16) std::uint32_t layout[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(layout), Layout(digits, negative));

    const __m128i sources[4] = {
        _mm_unpacklo_epi64(heads01, digits01), _mm_unpackhi_epi64(heads01, digits01),
        _mm_unpacklo_epi64(heads23, digits23), _mm_unpackhi_epi64(heads23, digits23)};
    out = EmitGroup(out, sources, layout, count - done < 4 ? count - done : 4, columns, column);
  }
  return out;
}

// The same with eight values at a time; every step works within 128-bit halves, so the
// first half carries values 0-3 and the second 4-7.
[[gnu::target("avx2"), gnu::always_inline]] inline void DivMod10000(__m256i x, __m256i& quotient,
                                                                    __m256i& remainder) {
  const __m256i reciprocal = _mm256_set1_epi32(static_cast<int>(0xD1B71759u));
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(x, reciprocal), 45);
  const __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(x, 32), reciprocal), 45);
  quotient = _mm256_blend_epi16(even, _mm256_slli_epi64(odd, 32), 0xCC);
  remainder = _mm256_sub_epi32(x, _mm256_mullo_epi32(quotient, _mm256_set1_epi32(10000)));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i PairsToAscii(__m256i pairs) {
  const __m256i tens = _mm256_mulhi_epu16(pairs, _mm256_set1_epi16(6554));
  const __m256i ones = _mm256_sub_epi16(pairs, _mm256_mullo_epi16(tens, _mm256_set1_epi16(10)));
  return _mm256_add_epi16(_mm256_or_si256(tens, _mm256_slli_epi16(ones, 8)),
                          _mm256_set1_epi16(0x3030));
}

// Eight values below 10^4, two fields per store. Returns nullptr, having written nothing, when
// a line end falls between the two fields of a pair or there may be several in the group.
[[gnu::target("avx2")]] inline char* FormatSmallGroup(char* out, __m256i magnitude,
                                                      __m256i negative, std::uint64_t columns,
                                                      std::uint64_t& column) {
  std::uint64_t before_line_end = columns - 1 - column;
  if (columns < 8 || (before_line_end < 8 && before_line_end % 2 == 0)) return nullptr;

  const __m256i hundreds =
      _mm256_srli_epi16(_mm256_mulhi_epu16(magnitude, _mm256_set1_epi16(5243)), 3);
  const __m256i below_hundred =
      _mm256_sub_epi16(magnitude, _mm256_mullo_epi16(hundreds, _mm256_set1_epi16(100)));
  const __m256i digits =
      PairsToAscii(_mm256_or_si256(hundreds, _mm256_slli_epi32(below_hundred, 16)));
  const __m256i signs = _mm256_set1_epi64x(0x0000000000203B2D);
  const __m256i sources01 = _mm256_unpacklo_epi64(digits, signs);  // pairs 0-1 and 4-5
  const __m256i sources23 = _mm256_unpackhi_epi64(digits, signs);  // pairs 2-3 and 6-7

  const __m256i count = _mm256_sub_epi32(
      _mm256_sub_epi32(_mm256_sub_epi32(_mm256_setzero_si256(),
                                        _mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(9))),
                       _mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(99))),
      _mm256_cmpgt_epi32(magnitude, _mm256_set1_epi32(999)));  // digits - 1
  const __m256i code = _mm256_add_epi32(count, _mm256_slli_epi32(negative, 2));
  const __m256i length = _mm256_add_epi32(_mm256_add_epi32(count, negative), _mm256_set1_epi32(3));
  // In each 64-bit lane: the pair's mask offset in the low 16 bits, its length above.
  const __m256i pair_code = _mm256_add_epi64(code, _mm256_srli_epi64(code, 29));
  const __m256i pair_length = _mm256_add_epi64(length, _mm256_srli_epi64(length, 32));
  const __m256i layout = _mm256_and_si256(
      _mm256_or_si256(_mm256_slli_epi64(pair_code, 4), _mm256_slli_epi64(pair_length, 16)),
      _mm256_set1_epi64x(0xFFFFFFFF));
  const __m128i layout_low = _mm256_castsi256_si128(layout);
  const __m128i layout_high = _mm256_extracti128_si256(layout, 1);
  const std::uint32_t layouts[4] = {static_cast<std::uint32_t>(_mm_cvtsi128_si64(layout_low)),
                                    static_cast<std::uint32_t>(_mm_extract_epi64(layout_low, 1)),
                                    static_cast<std::uint32_t>(_mm_cvtsi128_si64(layout_high)),
                                    static_cast<std::uint32_t>(_mm_extract_epi64(layout_high, 1))};
  const __m128i sources[4] = {_mm256_castsi256_si128(sources01), _mm256_castsi256_si128(sources23),
                              _mm256_extracti128_si256(sources01, 1),
                              _mm256_extracti128_si256(sources23, 1)};

  std::size_t first = 0;
  if (before_line_end < 8) {
    for (std::size_t pair = 0; pair <= before_line_end / 2; ++pair) {
      out = Emit(out, sources[pair], kPairMasks.data(), layouts[pair]);
    }
    std::memcpy(out, "\r\n", 2);
    out += 2;
    first = before_line_end / 2 + 1;
    column = 0;
  }
  for (std::size_t pair = first; pair < 4; ++pair) {
    out = Emit(out, sources[pair], kPairMasks.data(), layouts[pair]);
  }
  column += 8 - 2 * first;
  return out;
}

// Up to eight values of any size.
[[gnu::target("avx2"), gnu::always_inline]] inline char* FormatGroup(const std::int32_t* values,
                                                                     std::size_t count,
                                                                     std::uint64_t columns,
                                                                     std::uint64_t& column,
                                                                     char* out) {
  {
    const __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values));
    const __m256i negative = _mm256_srli_epi32(value, 31);
    const __m256i magnitude = _mm256_abs_epi32(value);

    __m256i q, b, c, e;
    DivMod10000(magnitude, q, b);
    DivMod10000(q, c, e);

    const __m256i groups = _mm256_or_si256(e, _mm256_slli_epi32(b, 16));
    const __m256i hundreds =
        _mm256_srli_epi16(_mm256_mulhi_epu16(groups, _mm256_set1_epi16(5243)), 3);
    const __m256i below_hundred =
        _mm256_sub_epi16(groups, _mm256_mullo_epi16(hundreds, _mm256_set1_epi16(100)));
    const __m256i digits01 = PairsToAscii(_mm256_unpacklo_epi16(hundreds, below_hundred));
    const __m256i digits23 = PairsToAscii(_mm256_unpackhi_epi16(hundreds, below_hundred));

    const __m256i c_tens = _mm256_srli_epi32(_mm256_mullo_epi16(c, _mm256_set1_epi32(205)), 11);
    const __m256i c_ones = _mm256_sub_epi32(c, _mm256_mullo_epi16(c_tens, _mm256_set1_epi32(10)));
    const __m256i heads = _mm256_add_epi32(_mm256_or_si256(c_tens, _mm256_slli_epi32(c_ones, 8)),
                                           _mm256_set1_epi32(0x3B2D3030));
    const __m256i blank = _mm256_set1_epi32(' ');
    const __m256i heads01 = _mm256_unpacklo_epi32(heads, blank);
    const __m256i heads23 = _mm256_unpackhi_epi32(heads, blank);

    const __m256i capped = _mm256_min_epu32(magnitude, _mm256_set1_epi32(INT32_MAX));
    __m256i digits = _mm256_set1_epi32(1);
    for (const std::int32_t below : kBelowPowersOfTen) {
      digits = _mm256_sub_epi32(digits, _mm256_cmpgt_epi32(capped, _mm256_set1_epi32(below)));
    }
    // Layouts are fetched two at a time.
    const __m128i layout_low =
        Layout(_mm256_castsi256_si128(digits), _mm256_castsi256_si128(negative));
    const __m128i layout_high =
        Layout(_mm256_extracti128_si256(digits, 1), _mm256_extracti128_si256(negative, 1));
    const std::uint64_t pairs[4] = {static_cast<std::uint64_t>(_mm_cvtsi128_si64(layout_low)),
                                    static_cast<std::uint64_t>(_mm_extract_epi64(layout_low, 1)),
                                    static_cast<std::uint64_t>(_mm_cvtsi128_si64(layout_high)),
                                    static_cast<std::uint64_t>(_mm_extract_epi64(layout_high, 1))};

    const __m256i source01 = _mm256_unpacklo_epi64(heads01, digits01);  // values 0 and 4
    const __m256i source11 = _mm256_unpackhi_epi64(heads01, digits01);  // values 1 and 5
    const __m256i source21 = _mm256_unpacklo_epi64(heads23, digits23);  // values 2 and 6
    const __m256i source31 = _mm256_unpackhi_epi64(heads23, digits23);  // values 3 and 7
    const __m128i sources[8] = {
        _mm256_castsi256_si128(source01),      _mm256_castsi256_si128(source11),
        _mm256_castsi256_si128(source21),      _mm256_castsi256_si128(source31),
        _mm256_extracti128_si256(source01, 1), _mm256_extracti128_si256(source11, 1),
        _mm256_extracti128_si256(source21, 1), _mm256_extracti128_si256(source31, 1)};
    std::uint32_t layouts[8];
    for (std::size_t i = 0; i < 8; ++i) {
      layouts[i] = static_cast<std::uint32_t>(pairs[i / 2] >> (32 * (i % 2)));
    }
    out = EmitGroup(out, sources, layouts, count, columns, column);
  }
  return out;
}

[[gnu::target("avx2"), gnu::noinline]] char* FormatGroupOutOfLine(const std::int32_t* values,
                                                                  std::size_t count,
                                                                  std::uint64_t columns,
                                                                  std::uint64_t& column,
                                                                  char* out) {
  return FormatGroup(values, count, columns, column, out);
}

// True when every magnitude of the whole groups of values is below 10^4, compared as unsigned
// (the magnitude of the smallest value is 2^31).
[[gnu::target("avx2")]] inline bool AllBelow10000(const std::int32_t* values, std::size_t count) {
  __m256i largest = _mm256_setzero_si256();
  for (std::size_t done = 0; done + 8 <= count; done += 8) {
    const __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + done));
    largest = _mm256_max_epu32(largest, _mm256_abs_epi32(value));
  }
  return _mm256_movemask_epi8(
             _mm256_cmpeq_epi32(_mm256_min_epu32(largest, _mm256_set1_epi32(9999)), largest)) == -1;
}

// Runs of small values take the pair routine, group by group where a line end allows;
// anything else the general one.
[[gnu::target("avx2")]] char* FormatFieldsAvx2(const std::int32_t* values, std::size_t count,
                                               std::uint64_t columns, std::uint64_t& column,
                                               char* out) {
  std::size_t done = 0;
  if (count >= 8 && AllBelow10000(values, count)) {
    for (; done + 8 <= count; done += 8) {
      const __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + done));
      char* const end = FormatSmallGroup(out, _mm256_abs_epi32(value), _mm256_srli_epi32(value, 31),
                                         columns, column);
      out = end != nullptr ? end : FormatGroupOutOfLine(values + done, 8, columns, column, out);
    }
    return done < count ? FormatGroupOutOfLine(values + done, count - done, columns, column, out)
                        : out;
  }
  for (; done < count; done += 8) {
    out = FormatGroup(values + done, count - done < 8 ? count - done : 8, columns, column, out);
  }
  return out;
}

// Eight column runs in, eight tile rows out: the usual three rounds of interleaving.
[[gnu::target("avx2")]] void TransposeBlockAvx2(const unsigned char* column,
                                                std::uint64_t column_bytes, std::int32_t* tile,
                                                std::uint64_t stride) {
  __m256i r[8];
  for (std::size_t c = 0; c < 8; ++c) {
    r[c] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + c * column_bytes));
  }
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);
  const __m256i rows[8] = {
      _mm256_permute2x128_si256(u0, u4, 0x20), _mm256_permute2x128_si256(u1, u5, 0x20),
      _mm256_permute2x128_si256(u2, u6, 0x20), _mm256_permute2x128_si256(u3, u7, 0x20),
      _mm256_permute2x128_si256(u0, u4, 0x31), _mm256_permute2x128_si256(u1, u5, 0x31),
      _mm256_permute2x128_si256(u2, u6, 0x31), _mm256_permute2x128_si256(u3, u7, 0x31)};
  for (std::size_t row = 0; row < 8; ++row) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(tile + row * stride), rows[row]);
  }
}

// The SSE4.1 formatter has no transposer of its own: the portable one moves the words.
constexpr FieldRoutines kSse41Routines = {"sse4.1", FormatFieldsSse41, TransposeBlockPortable};
constexpr FieldRoutines kAvx2Routines = {"avx2", FormatFieldsAvx2, TransposeBlockAvx2};
// Words move as well with the AVX2 transposer as they would with a wider one.
constexpr FieldRoutines kAvx512Routines = {"avx512", FormatFieldsAvx512, TransposeBlockAvx2};

}  // namespace

std::vector<FieldRoutines> AvailableFieldRoutines() {
  std::vector<FieldRoutines> routines = {kPortableFieldRoutines};
  if (__builtin_cpu_supports("sse4.1")) routines.push_back(kSse41Routines);
  if (__builtin_cpu_supports("avx2")) routines.push_back(kAvx2Routines);
  if (ProcessorRunsAvx512Fields()) routines.push_back(kAvx512Routines);
  return routines;
}

FieldRoutines BestFieldRoutines() noexcept {
  if (ProcessorRunsAvx512Fields()) return kAvx512Routines;
  if (__builtin_cpu_supports("avx2")) return kAvx2Routines;
  if (__builtin_cpu_supports("sse4.1")) return kSse41Routines;
  return kPortableFieldRoutines;
}

}  // namespace qlx
