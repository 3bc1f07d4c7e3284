// Vector routines for x86-64, chosen at run time so that the program runs on every x86-64 (the
// AVX-512 formatter is in fields-avx512.cc).
//
// Four values at a time with SSE4.1, eight with AVX2, without a branch: each magnitude is split
// into c, e, b with m = c * 10^8 + e * 10^4 + b, the digits of all of them are computed in 16-bit
// lanes, and one byte shuffle per value drops the leading zeros, puts a '-' in front of negative
// values and "; " behind. Each field is then one 16-byte store.
#include "fields-x86.h"

#include <cpuid.h>
#include <immintrin.h>

#include <array>
#include <cstring>

#include "decimal_tables.h"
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
constexpr std::array<std::int32_t, 9> kBelowPowersOfTen = [] {
  std::array<std::int32_t, 9> below{};
  for (std::size_t k = 1; k <= below.size(); ++k) {
    below[k - 1] = static_cast<std::int32_t>(kPowersOfTen[k] - 1);
  }
  return below;
}();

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

// The SSE4.1 and AVX2 formatters are one routine over the vector steps of their width. Every
// step works within 128-bit lanes, so that with AVX2 the first half carries values 0-3 and the
// second 4-7. Under GCC their constant vectors pass through an empty asm, as in the AVX-512
// formatter, so that they are built once and the 16-bit multiplications stay multiplications,
// which are faster.
#if defined(__clang__)
#define QLX2CSV_OPAQUE(vector)
#else
#define QLX2CSV_OPAQUE(vector) asm("" : "+x"(vector))
#endif
struct Sse41Lanes {
  using V = __m128i;
  static constexpr std::size_t kValues = 4;
#define QLX2CSV_STEP [[gnu::target("sse4.1"), gnu::always_inline]] static inline
  QLX2CSV_STEP V Load(const std::int32_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const V*>(p));
  }
  QLX2CSV_STEP V Opaque(V vector) {
    QLX2CSV_OPAQUE(vector);
    return vector;
  }
  QLX2CSV_STEP V Set32(int x) { return Opaque(_mm_set1_epi32(x)); }
  QLX2CSV_STEP V Set16(short x) { return Opaque(_mm_set1_epi16(x)); }
  QLX2CSV_STEP V Srli16(V x, int n) { return _mm_srli_epi16(x, n); }
  QLX2CSV_STEP V Srli32(V x, int n) { return _mm_srli_epi32(x, n); }
  QLX2CSV_STEP V Srli64(V x, int n) { return _mm_srli_epi64(x, n); }
  QLX2CSV_STEP V Slli16(V x, int n) { return _mm_slli_epi16(x, n); }
  QLX2CSV_STEP V Slli32(V x, int n) { return _mm_slli_epi32(x, n); }
  QLX2CSV_STEP V Slli64(V x, int n) { return _mm_slli_epi64(x, n); }
  QLX2CSV_STEP V MulEpu32(V a, V b) { return _mm_mul_epu32(a, b); }
  QLX2CSV_STEP V BlendOdd32(V even, V odd) { return _mm_blend_epi16(even, odd, 0xCC); }
  QLX2CSV_STEP V Mullo32(V a, V b) { return _mm_mullo_epi32(a, b); }
  QLX2CSV_STEP V Mullo16(V a, V b) { return _mm_mullo_epi16(a, b); }
  QLX2CSV_STEP V Mulhi16(V a, V b) { return _mm_mulhi_epu16(a, b); }
  QLX2CSV_STEP V Add32(V a, V b) { return _mm_add_epi32(a, b); }
  QLX2CSV_STEP V Add16(V a, V b) { return _mm_add_epi16(a, b); }
  QLX2CSV_STEP V Sub32(V a, V b) { return _mm_sub_epi32(a, b); }
  QLX2CSV_STEP V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
  QLX2CSV_STEP V Or(V a, V b) { return _mm_or_si128(a, b); }
  QLX2CSV_STEP V Abs32(V a) { return _mm_abs_epi32(a); }
  QLX2CSV_STEP V MinEpu32(V a, V b) { return _mm_min_epu32(a, b); }
  QLX2CSV_STEP V CmpGt32(V a, V b) { return _mm_cmpgt_epi32(a, b); }
  QLX2CSV_STEP V UnpackLo16(V a, V b) { return _mm_unpacklo_epi16(a, b); }
  QLX2CSV_STEP V UnpackHi16(V a, V b) { return _mm_unpackhi_epi16(a, b); }
  QLX2CSV_STEP V UnpackLo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
  QLX2CSV_STEP V UnpackHi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
  QLX2CSV_STEP V UnpackLo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
  QLX2CSV_STEP V UnpackHi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
  // The sources and layouts of the fields, in value order.
  QLX2CSV_STEP void Split(const V (&quads)[4], V layout, __m128i (&sources)[4],
                          std::uint32_t (&layouts)[4]) {
    for (std::size_t i = 0; i < 4; ++i) sources[i] = quads[i];
    alignas(16) std::uint32_t words[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(words), layout);
    for (std::size_t i = 0; i < 4; ++i) layouts[i] = words[i];
  }
#undef QLX2CSV_STEP
};

struct Avx2Lanes {
  using V = __m256i;
  static constexpr std::size_t kValues = 8;
#define QLX2CSV_STEP [[gnu::target("avx2"), gnu::always_inline]] static inline
  QLX2CSV_STEP V Load(const std::int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
  }
  QLX2CSV_STEP V Opaque(V vector) {
    QLX2CSV_OPAQUE(vector);
    return vector;
  }
  QLX2CSV_STEP V Set32(int x) { return Opaque(_mm256_set1_epi32(x)); }
  QLX2CSV_STEP V Set16(short x) { return Opaque(_mm256_set1_epi16(x)); }
  QLX2CSV_STEP V Srli16(V x, int n) { return _mm256_srli_epi16(x, n); }
  QLX2CSV_STEP V Srli32(V x, int n) { return _mm256_srli_epi32(x, n); }
  QLX2CSV_STEP V Srli64(V x, int n) { return _mm256_srli_epi64(x, n); }
  QLX2CSV_STEP V Slli16(V x, int n) { return _mm256_slli_epi16(x, n); }
  QLX2CSV_STEP V Slli32(V x, int n) { return _mm256_slli_epi32(x, n); }
  QLX2CSV_STEP V Slli64(V x, int n) { return _mm256_slli_epi64(x, n); }
  QLX2CSV_STEP V MulEpu32(V a, V b) { return _mm256_mul_epu32(a, b); }
  QLX2CSV_STEP V BlendOdd32(V even, V odd) { return _mm256_blend_epi16(even, odd, 0xCC); }
  QLX2CSV_STEP V Mullo32(V a, V b) { return _mm256_mullo_epi32(a, b); }
  QLX2CSV_STEP V Mullo16(V a, V b) { return _mm256_mullo_epi16(a, b); }
  QLX2CSV_STEP V Mulhi16(V a, V b) { return _mm256_mulhi_epu16(a, b); }
  QLX2CSV_STEP V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
  QLX2CSV_STEP V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
  QLX2CSV_STEP V Sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
  QLX2CSV_STEP V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
  QLX2CSV_STEP V Or(V a, V b) { return _mm256_or_si256(a, b); }
  QLX2CSV_STEP V Abs32(V a) { return _mm256_abs_epi32(a); }
  QLX2CSV_STEP V MinEpu32(V a, V b) { return _mm256_min_epu32(a, b); }
  QLX2CSV_STEP V CmpGt32(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
  QLX2CSV_STEP V UnpackLo16(V a, V b) { return _mm256_unpacklo_epi16(a, b); }
  QLX2CSV_STEP V UnpackHi16(V a, V b) { return _mm256_unpackhi_epi16(a, b); }
  QLX2CSV_STEP V UnpackLo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
  QLX2CSV_STEP V UnpackHi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
  QLX2CSV_STEP V UnpackLo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
  QLX2CSV_STEP V UnpackHi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
  QLX2CSV_STEP void Split(const V (&quads)[4], V layout, __m128i (&sources)[8],
                          std::uint32_t (&layouts)[8]) {
    for (std::size_t i = 0; i < 4; ++i) {
      sources[i] = _mm256_castsi256_si128(quads[i]);
      sources[4 + i] = _mm256_extracti128_si256(quads[i], 1);
    }
    // Layouts are fetched two at a time.
    const __m128i layout_low = _mm256_castsi256_si128(layout);
    const __m128i layout_high = _mm256_extracti128_si256(layout, 1);
    const std::uint64_t pairs[4] = {static_cast<std::uint64_t>(_mm_cvtsi128_si64(layout_low)),
                                    static_cast<std::uint64_t>(_mm_extract_epi64(layout_low, 1)),
                                    static_cast<std::uint64_t>(_mm_cvtsi128_si64(layout_high)),
                                    static_cast<std::uint64_t>(_mm_extract_epi64(layout_high, 1))};
    for (std::size_t i = 0; i < 8; ++i) {
      layouts[i] = static_cast<std::uint32_t>(pairs[i / 2] >> (32 * (i % 2)));
    }
  }
#undef QLX2CSV_STEP
};
#undef QLX2CSV_OPAQUE

// Quotient and remainder of every 32-bit lane by 10^4: the quotient is the high part of a
// 64-bit product, exact for every 32-bit value.
template <class L>
[[gnu::always_inline]] inline void DivMod10000(typename L::V x, typename L::V& quotient,
                                               typename L::V& remainder) {
  const auto reciprocal = L::Set32(static_cast<int>(0xD1B71759u));
  const auto even = L::Srli64(L::MulEpu32(x, reciprocal), 45);
  const auto odd = L::Srli64(L::MulEpu32(L::Srli64(x, 32), reciprocal), 45);
  quotient = L::BlendOdd32(even, L::Slli64(odd, 32));
  remainder = L::Sub32(x, L::Mullo32(quotient, L::Set32(10000)));
}

// Each 16-bit lane below 100 becomes its two ASCII digits, the first in the low byte.
template <class L>
[[gnu::always_inline]] inline typename L::V PairsToAscii(typename L::V pairs) {
  const auto tens = L::Mulhi16(pairs, L::Set16(6554));
  const auto ones = L::Sub16(pairs, L::Mullo16(tens, L::Set16(10)));
  return L::Add16(L::Or(tens, L::Slli16(ones, 8)), L::Set16(0x3030));
}

// Per value, the byte offset of its shuffle mask (indexed by (digits - 1) + 10 * negative) in
// the low 16 bits and the field's length in the high 16 bits.
template <class L>
[[gnu::always_inline]] inline typename L::V Layout(typename L::V digits, typename L::V negative) {
  const auto index = L::Add32(L::Sub32(digits, L::Set32(1)), L::Mullo32(negative, L::Set32(10)));
  const auto length = L::Add32(L::Add32(digits, negative), L::Set32(2));
  return L::Or(L::Slli32(index, 4), L::Slli32(length, 16));
}

// Up to kValues values of any size.
template <class L>
[[gnu::always_inline]] inline char* FormatGroup(const std::int32_t* values, std::size_t count,
                                                std::uint64_t columns, std::uint64_t& column,
                                                char* out) {
  using V = typename L::V;
  const V value = L::Load(values);
  const V negative = L::Srli32(value, 31);
  const V magnitude = L::Abs32(value);  // 2^31 for the smallest value, as unsigned

  V q, b, c, e;
  DivMod10000<L>(magnitude, q, b);
  DivMod10000<L>(q, c, e);

  // Digits of e and b: each 16-bit lane split into hundreds, then into tens and ones.
  const V groups = L::Or(e, L::Slli32(b, 16));
  const V hundreds = L::Srli16(L::Mulhi16(groups, L::Set16(5243)), 3);
  const V below_hundred = L::Sub16(groups, L::Mullo16(hundreds, L::Set16(100)));
  const V digits01 = PairsToAscii<L>(L::UnpackLo16(hundreds, below_hundred));
  const V digits23 = PairsToAscii<L>(L::UnpackHi16(hundreds, below_hundred));

  // c is below 43: its two digits, then "-; " in each 32-bit lane.
  const V c_tens = L::Srli32(L::Mullo16(c, L::Set32(205)), 11);
  const V c_ones = L::Sub32(c, L::Mullo16(c_tens, L::Set32(10)));
  const V heads = L::Add32(L::Or(c_tens, L::Slli32(c_ones, 8)), L::Set32(0x3B2D3030));
  const V blank = L::Set32(' ');
  const V heads01 = L::UnpackLo32(heads, blank);
  const V heads23 = L::UnpackHi32(heads, blank);

  // Digit counts: 1 plus the number of powers of ten up to the magnitude. 2^31 and
  // 2^31 - 1 have the same count: capped, the magnitude compares as signed.
  const V capped = L::MinEpu32(magnitude, L::Set32(INT32_MAX));
  V digits = L::Set32(1);
  for (const std::int32_t below : kBelowPowersOfTen) {
    digits = L::Sub32(digits, L::CmpGt32(capped, L::Set32(below)));
  }

  const V quads[4] = {L::UnpackLo64(heads01, digits01), L::UnpackHi64(heads01, digits01),
                      L::UnpackLo64(heads23, digits23), L::UnpackHi64(heads23, digits23)};
  __m128i sources[L::kValues];
  std::uint32_t layouts[L::kValues];
  L::Split(quads, Layout<L>(digits, negative), sources, layouts);
  return EmitGroup(out, sources, layouts, count, columns, column);
}

// Each width's instances are compiled for its target, which an attribute of the templates
// cannot name.
template __attribute__((target("sse4.1"))) void DivMod10000<Sse41Lanes>(__m128i, __m128i&,
                                                                        __m128i&);
template __attribute__((target("sse4.1"))) __m128i PairsToAscii<Sse41Lanes>(__m128i);
template __attribute__((target("sse4.1"))) __m128i Layout<Sse41Lanes>(__m128i, __m128i);
template __attribute__((target("sse4.1"))) char* FormatGroup<Sse41Lanes>(const std::int32_t*,
                                                                         std::size_t, std::uint64_t,
                                                                         std::uint64_t&, char*);
template __attribute__((target("avx2"))) void DivMod10000<Avx2Lanes>(__m256i, __m256i&, __m256i&);
template __attribute__((target("avx2"))) __m256i PairsToAscii<Avx2Lanes>(__m256i);
template __attribute__((target("avx2"))) __m256i Layout<Avx2Lanes>(__m256i, __m256i);
template __attribute__((target("avx2"))) char* FormatGroup<Avx2Lanes>(const std::int32_t*,
                                                                      std::size_t, std::uint64_t,
                                                                      std::uint64_t&, char*);

[[gnu::target("sse4.1")]] char* FormatFieldsSse41(const std::int32_t* values, std::size_t count,
                                                  std::uint64_t columns, std::uint64_t& column,
                                                  char* out) {
  const FieldTextCheck check(count, columns, column, out);
  for (std::size_t done = 0; done < count; done += 4) {
    out = FormatGroup<Sse41Lanes>(values + done, count - done < 4 ? count - done : 4, columns,
                                  column, out);
  }
  return check.Ended(out);
}

// Eight values below 10^4, two fields per store. Returns nullptr, having written nothing, when
// a line end falls between the two fields of a pair or there may be several in the group.
[[gnu::target("avx2")]] inline char* FormatSmallGroup(char* out, __m256i magnitude,
                                                      __m256i negative, std::uint64_t columns,
                                                      std::uint64_t& column) {
  std::uint64_t before_line_end = columns - 1 - column;
  if (columns < 8 || (before_line_end < 8 && before_line_end % 2 == 0)) return nullptr;

  const __m256i hundreds =
      _mm256_srli_epi16(_mm256_mulhi_epu16(magnitude, Avx2Lanes::Set16(5243)), 3);
  const __m256i below_hundred =
      _mm256_sub_epi16(magnitude, _mm256_mullo_epi16(hundreds, Avx2Lanes::Set16(100)));
  const __m256i digits =
      PairsToAscii<Avx2Lanes>(_mm256_or_si256(hundreds, _mm256_slli_epi32(below_hundred, 16)));
  const __m256i signs = _mm256_set1_epi64x(0x0000000000203B2D);
  const __m256i sources01 = _mm256_unpacklo_epi64(digits, signs);  // pairs 0-1 and 4-5
  const __m256i sources23 = _mm256_unpackhi_epi64(digits, signs);  // pairs 2-3 and 6-7

  const __m256i count = _mm256_sub_epi32(
      _mm256_sub_epi32(_mm256_sub_epi32(_mm256_setzero_si256(),
                                        _mm256_cmpgt_epi32(magnitude, Avx2Lanes::Set32(9))),
                       _mm256_cmpgt_epi32(magnitude, Avx2Lanes::Set32(99))),
      _mm256_cmpgt_epi32(magnitude, Avx2Lanes::Set32(999)));  // digits - 1
  const __m256i code = _mm256_add_epi32(count, _mm256_slli_epi32(negative, 2));
  const __m256i length = _mm256_add_epi32(_mm256_add_epi32(count, negative), Avx2Lanes::Set32(3));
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

[[gnu::target("avx2"), gnu::noinline]] char* FormatGroupOutOfLine(const std::int32_t* values,
                                                                  std::size_t count,
                                                                  std::uint64_t columns,
                                                                  std::uint64_t& column,
                                                                  char* out) {
  return FormatGroup<Avx2Lanes>(values, count, columns, column, out);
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

// Values all below 10^4 take the pair routine, group by group where a line end allows;
// anything else the general one.
[[gnu::target("avx2")]] char* FormatFieldsAvx2(const std::int32_t* values, std::size_t count,
                                               std::uint64_t columns, std::uint64_t& column,
                                               char* out) {
  const FieldTextCheck check(count, columns, column, out);
  std::size_t done = 0;
  if (count >= 8 && AllBelow10000(values, count)) {
    for (; done + 8 <= count; done += 8) {
      const __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + done));
      char* const end = FormatSmallGroup(out, _mm256_abs_epi32(value), _mm256_srli_epi32(value, 31),
                                         columns, column);
      out = end != nullptr ? end : FormatGroupOutOfLine(values + done, 8, columns, column, out);
    }
    if (done < count) out = FormatGroupOutOfLine(values + done, count - done, columns, column, out);
  } else {
    for (; done < count; done += 8) {
      out = FormatGroup<Avx2Lanes>(values + done, count - done < 8 ? count - done : 8, columns,
                                   column, out);
    }
  }
  return check.Ended(out);
}

// Eight words of eight columns in, eight tile rows out: the usual three rounds of interleaving.
[[gnu::target("avx2")]] void TransposeSquareAvx2(const unsigned char* column,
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
constexpr FieldRoutines kSse41Routines = {"sse4.1", FormatFieldsSse41, TransposeSquarePortable};
constexpr FieldRoutines kAvx2Routines = {"avx2", FormatFieldsAvx2, TransposeSquareAvx2};
// Words move as well with the AVX2 transposer as they would with a wider one.
constexpr FieldRoutines kAvx512Routines = {"avx512", FormatFieldsAvx512, TransposeSquareAvx2};

X86Features ReadFeatures() noexcept {
  X86Features has;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(0, eax, ebx, ecx, edx);
  const unsigned last_leaf = eax;
  if (last_leaf < 1) return has;
  __cpuid(1, eax, ebx, ecx, edx);
  has.sse41 = (ecx & bit_SSE4_1) != 0;
  has.popcnt = (ecx & bit_POPCNT) != 0;
  // The registers' state that the system saves on a switch: the upper halves of ymm (bits 1,
  // 2), and the mask registers and zmm (bits 5 to 7).
  unsigned saved = 0;
  if ((ecx & bit_OSXSAVE) != 0) {
    unsigned high = 0;
    __asm__("xgetbv" : "=a"(saved), "=d"(high) : "c"(0));
  }
  const bool ymm = (saved & 0x06) == 0x06 && (ecx & bit_AVX) != 0;
  const bool zmm = ymm && (saved & 0xe0) == 0xe0;
  if (last_leaf < 7) return has;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  has.avx2 = ymm && (ebx & bit_AVX2) != 0;
  has.avx512f = zmm && (ebx & bit_AVX512F) != 0;
  has.avx512bw = zmm && (ebx & bit_AVX512BW) != 0;
  has.avx512vl = zmm && (ebx & bit_AVX512VL) != 0;
  has.avx512cd = zmm && (ebx & bit_AVX512CD) != 0;
  has.avx512vbmi = zmm && (ecx & bit_AVX512VBMI) != 0;
  has.avx512vbmi2 = zmm && (ecx & bit_AVX512VBMI2) != 0;
  return has;
}

bool ProcessorRunsSse41() noexcept { return ProcessorFeatures().sse41; }
bool ProcessorRunsAvx2() noexcept { return ProcessorFeatures().avx2; }
bool ProcessorRunsAvx512Routines() noexcept {
  return ProcessorRunsAvx2() && ProcessorRunsAvx512Fields();
}

// The vector sets, each faster than the one before it, and what a processor needs for each.
constexpr struct {
  FieldRoutines routines;
  bool (*supported)() noexcept;
} kVectorRoutines[] = {{kSse41Routines, ProcessorRunsSse41},
                       {kAvx2Routines, ProcessorRunsAvx2},
                       {kAvx512Routines, ProcessorRunsAvx512Routines}};

}  // namespace

const X86Features& ProcessorFeatures() noexcept {
  static const X86Features features = ReadFeatures();
  return features;
}

std::vector<FieldRoutines> AvailableFieldRoutines() {
  std::vector<FieldRoutines> routines = {kPortableFieldRoutines};
  for (const auto& set : kVectorRoutines) {
    if (set.supported()) routines.push_back(set.routines);
  }
  return routines;
}

FieldRoutines BestFieldRoutines() noexcept {
  FieldRoutines best = kPortableFieldRoutines;
  for (const auto& set : kVectorRoutines) {
    if (set.supported()) best = set.routines;
  }
  return best;
}

}  // namespace qlx
