#include "fields.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "reference_csv.h"
#include "row_writer.h"
#ifdef QLX2CSV_X86_FIELDS
#include "fields-x86.h"
#endif

namespace qlx {
namespace {

using testing::ReferenceFields;
using testing::WriteReferenceField;

// Formats values in the room that the contract asks of a caller, followed by bytes that show
// whether the formatter wrote past its text and the kFieldRoom bytes after it.
std::string Format(const FieldRoutines& formatter, const std::vector<std::int32_t>& values,
                   std::uint64_t columns, std::uint64_t& column) {
  std::vector<std::int32_t> padded(values);
  padded.resize(values.size() + kFieldGroup, 0x5A5A5A5A);
  constexpr char kUntouched = 0x7F;
  const std::size_t room = FieldTextRoom(values.size(), columns, column);
  std::vector<char> text(room + 64, kUntouched);
  const char* end = formatter.format(padded.data(), values.size(), columns, column, text.data());
  const auto room_end = static_cast<std::size_t>(end - text.data()) + kFieldRoom;
  EXPECT_LE(room_end, room) << formatter.name << " took more than the room of its contract";
  EXPECT_EQ(std::count(text.begin() + static_cast<long>(room_end), text.end(), kUntouched),
            static_cast<long>(text.size() - room_end))
      << formatter.name << " wrote more than kFieldRoom bytes past its text";
  return std::string(static_cast<const char*>(text.data()), end);
}

// The extremes, and the values beside each power of ten and of two, where the digit count of a
// value and of its bit length change.
std::vector<std::int32_t> SpecialValues() {
  std::vector<std::int32_t> values = {0, INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1, -1, 1};
  for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
    for (const std::int64_t near : {power - 1, power, power + 1}) {
      values.push_back(static_cast<std::int32_t>(near));
      values.push_back(static_cast<std::int32_t>(-near));
    }
  }
  for (std::int64_t bit = 2; bit <= INT32_MAX; bit *= 2) {
    for (const std::int64_t near : {bit - 1, bit}) {
      values.push_back(static_cast<std::int32_t>(near));
      values.push_back(static_cast<std::int32_t>(-near));
    }
  }
  return values;
}

// The set the program runs is one that these tests run, and a processor with vectors gets the
// widest set it can run: a requirement that the routines do not have would slow every run and
// show in no output. The AVX-512 set needs what fields-avx512.cc is compiled for, and AVX2 for
// its transposer.
TEST(FieldFormatters, TheBestSetIsTestedAndTheWidestTheProcessorRuns) {
  const FieldRoutines best = BestFieldRoutines();
  const auto routines = AvailableFieldRoutines();
  EXPECT_TRUE(std::any_of(routines.begin(), routines.end(), [&](const FieldRoutines& set) {
    return set.format == best.format && set.transpose == best.transpose;
  })) << best.name;
#ifdef QLX2CSV_X86_FIELDS
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512cd") &&
                      __builtin_cpu_supports("avx512vbmi") &&
                      __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt");
  if (__builtin_cpu_supports("avx2") && avx512) {
    EXPECT_STREQ(best.name, "avx512");
  } else if (__builtin_cpu_supports("avx2")) {
    EXPECT_STREQ(best.name, "avx2");
  }
#endif
}

#ifdef QLX2CSV_X86_FIELDS
// The program reads the processor's features itself, with fewer cpuid instructions than the
// compiler's detection: both say the same of every set the routines use.
TEST(FieldFormatters, ProcessorFeaturesAreTheCompilersOwn) {
  const X86Features& has = ProcessorFeatures();
  EXPECT_EQ(has.sse41, __builtin_cpu_supports("sse4.1") != 0);
  EXPECT_EQ(has.popcnt, __builtin_cpu_supports("popcnt") != 0);
  EXPECT_EQ(has.avx2, __builtin_cpu_supports("avx2") != 0);
  EXPECT_EQ(has.avx512f, __builtin_cpu_supports("avx512f") != 0);
  EXPECT_EQ(has.avx512bw, __builtin_cpu_supports("avx512bw") != 0);
  EXPECT_EQ(has.avx512vl, __builtin_cpu_supports("avx512vl") != 0);
  EXPECT_EQ(has.avx512cd, __builtin_cpu_supports("avx512cd") != 0);
  EXPECT_EQ(has.avx512vbmi, __builtin_cpu_supports("avx512vbmi") != 0);
  EXPECT_EQ(has.avx512vbmi2, __builtin_cpu_supports("avx512vbmi2") != 0);
}
#endif

TEST(FieldFormatters, EveryRoutineMatchesToCharsWithAndWithoutLineEnds) {
  std::mt19937 random(11);
  std::vector<std::int32_t> values = SpecialValues();
  for (int i = 0; i < 20000; ++i) {
    values.push_back(static_cast<std::int32_t>(random()) >> (random() % 32));
  }
  for (const auto& formatter : AvailableFieldRoutines()) {
    SCOPED_TRACE(formatter.name);
    for (const std::uint64_t columns : {1u, 2u, 3u, 7u, 8u, 9u, 1000u}) {
      // Counts of every size, starting anywhere within a row.
      for (std::size_t count : {0u, 1u, 5u, 8u, 13u, 64u, 511u}) {
        const std::uint64_t start = count % columns;
        std::uint64_t column = start;
        const std::vector<std::int32_t> first(values.begin(),
                                              values.begin() + static_cast<long>(count));
        EXPECT_EQ(Format(formatter, first, columns, column),
                  ReferenceFields(first, columns, start));
        EXPECT_EQ(column, (start + count) % columns);
      }
      std::uint64_t column = 0;
      EXPECT_EQ(Format(formatter, values, columns, column), ReferenceFields(values, columns, 0))
          << columns << " columns";
    }
  }
}

// 0 to 40 values from every column of rows of many widths, so that the values end anywhere in a
// group of 8 or 16 and line ends fall at every place in one: values of every size, and values
// below 10^4.
TEST(FieldFormatters, FewValuesFromEveryColumn) {
  std::mt19937 random(13);
  std::vector<std::int32_t> any_size = SpecialValues(), small;
  while (any_size.size() < 40) any_size.push_back(static_cast<std::int32_t>(random()));
  std::shuffle(any_size.begin(), any_size.end(), random);
  for (int i = 0; i < 40; ++i) {
    const auto magnitude = static_cast<std::int32_t>(random() % 10000) >> (random() % 14);
    small.push_back(random() % 2 != 0 ? -magnitude : magnitude);
  }
  small[3] = -9999;
  small[20] = 9999;
  for (const auto& formatter : AvailableFieldRoutines()) {
    SCOPED_TRACE(formatter.name);
    for (const auto* values : {&any_size, &small}) {
      for (const std::uint64_t columns : {1u, 2u, 3u, 5u, 8u, 15u, 16u, 17u, 31u, 32u, 33u, 100u}) {
        for (std::uint64_t start = 0; start < columns; ++start) {
          for (std::size_t count = 0; count <= 40; ++count) {
            const std::vector<std::int32_t> first(values->begin(),
                                                  values->begin() + static_cast<long>(count));
            std::uint64_t column = start;
            ASSERT_EQ(Format(formatter, first, columns, column),
                      ReferenceFields(first, columns, start))
                << count << " values from column " << start << " of " << columns;
            ASSERT_EQ(column, (start + count) % columns);
          }
        }
      }
    }
  }
}

// Values below 10^4 go out two fields at a time where no line end splits a pair.
TEST(FieldFormatters, SmallValuesWithLineEndsAnywhere) {
  std::mt19937 random(12);
  std::vector<std::int32_t> values;
  for (int i = 0; i < 5000; ++i) {
    const std::int32_t magnitude = static_cast<std::int32_t>(random() % 10000) >> (random() % 14);
    values.push_back(random() % 2 != 0 ? -magnitude : magnitude);
  }
  values[17] = 9999;
  values[18] = -9999;
  for (const auto& formatter : AvailableFieldRoutines()) {
    SCOPED_TRACE(formatter.name);
    for (const std::uint64_t columns : {1u, 7u, 8u, 9u, 10u, 16u, 17u, 100u}) {
      for (std::uint64_t start = 0; start < std::min<std::uint64_t>(columns, 9); ++start) {
        std::uint64_t column = start;
        EXPECT_EQ(Format(formatter, values, columns, column),
                  ReferenceFields(values, columns, start))
            << columns << " columns from column " << start;
      }
    }
    // One large value among small ones, in every place of three groups of sixteen.
    for (std::size_t place = 0; place < 48; ++place) {
      std::vector<std::int32_t> mixed(values.begin(), values.begin() + 48);
      mixed[place] = place % 3 == 0 ? 10000 : place % 3 == 1 ? -10000 : INT32_MIN;
      for (const std::uint64_t columns : {8u, 20u, 1000u}) {
        std::uint64_t column = 0;
        EXPECT_EQ(Format(formatter, mixed, columns, column), ReferenceFields(mixed, columns, 0))
            << place << " in rows of " << columns;
      }
    }
  }
}

// Every 32-bit value through every routine: the first (the portable one) against the reference,
// the others against the first.
TEST(FieldFormattersSlow, EveryInt32) {
  const auto formatters = AvailableFieldRoutines();
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::int64_t> first_failure(workers, -1);
  std::vector<std::thread> threads;
  constexpr std::size_t kBatch = 4096;
  for (unsigned worker = 0; worker < workers; ++worker) {
    threads.emplace_back([&, worker] {
      std::vector<std::int32_t> values(kBatch + kFieldGroup);
      std::vector<char> expected(FieldTextRoom(kBatch, UINT64_MAX, 0));
      std::vector<char> actual(FieldTextRoom(kBatch, UINT64_MAX, 0));
      const std::uint64_t batches = (std::uint64_t{1} << 32) / kBatch;
      for (std::uint64_t batch = worker; batch < batches; batch += workers) {
        for (std::size_t i = 0; i < kBatch; ++i) {
          values[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(batch * kBatch + i));
        }
        std::uint64_t column = 0;
        const char* end =
            formatters[0].format(values.data(), kBatch, UINT64_MAX, column, expected.data());
        const char* field = expected.data();
        for (std::size_t i = 0; i < kBatch; ++i) {
          char reference[16];
          const auto length =
              static_cast<std::size_t>(WriteReferenceField(values[i], reference) - reference);
          if (std::memcmp(field, reference, length) != 0) {
            first_failure[worker] = values[i];
            return;
          }
          field += length;
        }
        if (field != end) {
          first_failure[worker] = values[0];
          return;
        }
        for (std::size_t f = 1; f < formatters.size(); ++f) {
          column = 0;
          const char* other_end =
              formatters[f].format(values.data(), kBatch, UINT64_MAX, column, actual.data());
          if (other_end - actual.data() != end - expected.data() ||
              std::memcmp(actual.data(), expected.data(),
                          static_cast<std::size_t>(end - expected.data())) != 0) {
            first_failure[worker] = values[0];
            return;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::int64_t failure : first_failure) EXPECT_EQ(failure, -1);
}

}  // namespace
}  // namespace qlx
