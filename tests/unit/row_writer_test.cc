#include "row_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "failures.h"
#include "input_in_memory.h"
#include "platform.h"
#include "reference_csv.h"
#include "test_files.h"

namespace qlx {
namespace {

using testing::InputFaults;
using testing::InputInMemory;
using testing::ReadFile;
using testing::ReferenceCsv;
using testing::ScratchPath;
using testing::Words;

// What write(csv) leaves in a new CSV file.
template <typename Write>
std::string CsvWrittenBy(Write write) {
  const auto path = ScratchPath("rows.csv");
  const platform::Handle csv = platform::CreateOutput(path.string());
  write(csv);
  platform::Close(csv);
  std::string text = ReadFile(path);
  std::filesystem::remove(path);
  return text;
}

// How a run reads its input: held in memory (bands placed on the writer's thread), read whole
// into one band before the CSV, or read in parts.
enum class Way { kHeld, kWhole, kInParts };
constexpr Way kWays[] = {Way::kHeld, Way::kWhole, Way::kInParts};
const char* NameOf(Way way) {
  return way == Way::kHeld ? "held" : way == Way::kWhole ? "read whole" : "in parts";
}

// The CSV of data written that way, or the failure that the input's faults make.
std::string Convert(const std::vector<unsigned char>& data, std::int32_t column_count, Way way,
                    const RowWriterSettings& settings = {.workers = 2, .readers = 3},
                    const InputFaults& faults = {}) {
  InputInMemory input(data.data(), data.size(), way == Way::kHeld, faults);
  return CsvWrittenBy([&](platform::Handle csv) {
    detail::WriteRows(input, data.size(), column_count, csv, way == Way::kInParts, settings);
  });
}

std::vector<unsigned char> WithTail(std::vector<unsigned char> bytes, std::size_t tail) {
  bytes.insert(bytes.end(), tail, 0xAB);
  return bytes;
}

std::vector<std::int32_t> Iota(std::int32_t count) {
  std::vector<std::int32_t> words;
  for (std::int32_t i = 0; i < count; ++i) words.push_back(i);
  return words;
}

TEST(RowWriter, Layout) {
  const struct {
    const char* name;
    std::vector<unsigned char> data;
    std::int32_t column_count;
    std::string csv;
  } cases[] = {
      {"empty input", {}, 8, ""},
      {"less than one record", WithTail({}, 31), 8, ""},
      {"one column", Words({1, -1, 2147483647}), 1, "1; \r\n-1; \r\n2147483647; \r\n"},
      {"two columns", Words({10, 20, 30, 40}), 2, "10; 30; \r\n20; 40; \r\n"},
      {"three columns", Words(Iota(12)), 3,
       "0; 4; 8; \r\n1; 5; 9; \r\n2; 6; 10; \r\n3; 7; 11; \r\n"},
      {"tail bytes ignored", WithTail(Words(Iota(16)), 6), 8,
       "0; 2; 4; 6; 8; 10; 12; 14; \r\n1; 3; 5; 7; 9; 11; 13; 15; \r\n"},
      {"extreme words",
       {0, 0, 0, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
       3,
       "-2147483648; -1; 2147483647; \r\n"},
      {"byte order", {0x01, 0x02, 0x03, 0x04}, 1, "67305985; \r\n"},
      {"negative count", Words(Iota(16)), -1, ""},
      {"most negative count", Words(Iota(16)), -536870912, ""},
      {"count beyond the record width range", Words(Iota(16)), INT32_MAX, ""},
      {"negative count beyond the range", Words(Iota(16)), INT32_MIN, ""},
      {"more columns than words", Words(Iota(3)), 4, ""},
  };
  for (const auto& c : cases) {
    for (const Way way : kWays) {
      EXPECT_EQ(Convert(c.data, c.column_count, way), c.csv) << c.name << ", " << NameOf(way);
    }
  }
}

TEST(RowWriter, ZeroColumnsIsDivisionByZeroBeforeAnyWrite) {
  const auto data = Words({1, 2});
  for (const Way way : kWays) {
    EXPECT_EQ(CsvWrittenBy([&](platform::Handle csv) {
                InputInMemory input(data.data(), data.size(), way == Way::kHeld);
                EXPECT_THROW(
                    detail::WriteRows(input, data.size(), 0, csv, way == Way::kInParts, {}),
                    EDivByZero);
              }),
              "")
        << NameOf(way);
  }
}

struct Shape {
  std::int32_t columns;
  std::size_t rows;
};

// Narrow rows, wide rows, rows wider than a band, and random shapes; tails of every size, and
// every other shape with small values only, whose fields go out in pairs.
std::vector<std::pair<Shape, std::vector<unsigned char>>> RandomShapes(unsigned seed,
                                                                       int random_shapes) {
  std::mt19937 random(seed);
  std::vector<Shape> shapes = {{1, 5000}, {2, 3001},  {3, 999},  {7, 17},    {8, 4100},
                               {9, 1},    {16, 257},  {17, 300}, {63, 70},   {64, 65},
                               {65, 300}, {1000, 40}, {4096, 9}, {70000, 2}, {1100000, 2}};
  for (int i = 0; i < random_shapes; ++i) {
    shapes.push_back({static_cast<std::int32_t>(1 + random() % 300), random() % 200});
  }
  std::vector<std::pair<Shape, std::vector<unsigned char>>> inputs;
  for (const Shape& shape : shapes) {
    const auto words = static_cast<std::size_t>(shape.columns) * shape.rows;
    std::vector<unsigned char> data(4 * words +
                                    random() % (4 * static_cast<std::size_t>(shape.columns)));
    for (auto& byte : data) byte = static_cast<unsigned char>(random());
    if (shape.rows % 2 == 0) {
      for (std::size_t i = 3; i < data.size(); i += 4) {
        data[i - 2] = static_cast<unsigned char>(data[i - 2] % 0x27);
        data[i - 1] = data[i] = 0;
      }
    }
    inputs.emplace_back(shape, std::move(data));
  }
  return inputs;
}

// Every set of routines places and formats the reference text for every shape, in bands of the
// usual size and in bands of a few rows or of parts of a row.
TEST(RowWriter, HeldInputsWriteTheReferenceWithEveryRoutine) {
  for (const auto& [shape, data] : RandomShapes(2026, 40)) {
    const std::string expected = ReferenceCsv(data.data(), data.size(), shape.columns);
    for (const auto& routines : AvailableFieldRoutines()) {
      for (const std::uint64_t band_bytes : {std::uint64_t{0}, std::uint64_t{200}}) {
        EXPECT_EQ(Convert(data, shape.columns, Way::kHeld,
                          {.band_bytes = band_bytes, .routines = &routines}),
                  expected)
            << shape.columns << " columns, " << shape.rows << " rows, " << routines.name
            << ", bands of " << band_bytes;
      }
    }
  }
}

// Read whole into one band, jobs formatted by workers ahead of the writer or by the writer
// itself write the reference text, whatever the count of workers and readers and the size of
// their slots: slots of a few values (jobs that are parts of a row) to the usual size (jobs of
// many rows), rings that wrap many times or hold the whole text.
TEST(RowWriter, InputsReadWholeWriteTheReference) {
  for (const auto& [shape, data] : RandomShapes(2027, 20)) {
    const std::string expected = ReferenceCsv(data.data(), data.size(), shape.columns);
    for (const unsigned workers : {0u, 1u, 3u}) {
      for (const std::size_t slot_bytes : {std::size_t{1}, std::size_t{200}, std::size_t{5000},
                                           std::size_t{70000}, std::size_t{0}}) {
        // At most some thousands of jobs: tiny slots only for small shapes.
        const std::size_t values = static_cast<std::size_t>(shape.columns) * shape.rows;
        if (slot_bytes != 0 && values * 15 / (slot_bytes + 60) > 5000) continue;
        const RowWriterSettings settings{
            .workers = workers, .readers = workers + 1, .slot_bytes = slot_bytes};
        EXPECT_EQ(Convert(data, shape.columns, Way::kWhole, settings), expected)
            << shape.columns << " columns, " << shape.rows << " rows, " << workers
            << " workers, slots of " << slot_bytes;
      }
    }
  }
}

// Read a band at a time, with any count of workers, readers and band buffers, the rows are the
// reference text: bands of a part of a row (a few values), of a row or a few rows, and of more
// rows than the file has.
TEST(RowWriter, InputsReadInBandsWriteTheReference) {
  for (const auto& [shape, data] : RandomShapes(2028, 10)) {
    const std::string expected = ReferenceCsv(data.data(), data.size(), shape.columns);
    const std::uint64_t row_bytes = 4 * static_cast<std::uint64_t>(shape.columns);
    for (const unsigned workers : {0u, 2u}) {
      for (const std::uint64_t band_bytes : {std::uint64_t{1}, row_bytes / 3 + 1, row_bytes,
                                             3 * row_bytes + 4000, std::uint64_t{0}}) {
        for (const unsigned buffers : {1u, 2u, 3u}) {
          // Thousands of bands of a few values for the small shapes only.
          if (band_bytes < 4000 && data.size() / (band_bytes + 1) > 20000) continue;
          const RowWriterSettings settings{.workers = workers,
                                           .readers = workers + 1,
                                           .band_buffers = buffers,
                                           .band_bytes = band_bytes};
          EXPECT_EQ(Convert(data, shape.columns, Way::kInParts, settings), expected)
              << shape.columns << " columns, " << shape.rows << " rows, " << workers
              << " workers, bands of " << band_bytes << " bytes in " << buffers << " buffers";
        }
      }
    }
  }
}

// Many rows and long rows cross output and band boundaries at every kind of place.
TEST(RowWriter, LargeShapesMatchThePlainDoubleLoop) {
  std::mt19937 random(7);
  for (const std::int32_t columns : {1, 3, 8, 1000, 70000}) {
    const std::size_t rows = 300000 / static_cast<std::size_t>(columns) + 1;
    std::vector<std::int32_t> words(rows * static_cast<std::size_t>(columns));
    for (auto& word : words) word = static_cast<std::int32_t>(random()) >> (random() % 32);
    const auto data = Words(words);
    const std::string expected = ReferenceCsv(data.data(), data.size(), columns);
    for (const Way way : kWays) {
      EXPECT_EQ(Convert(data, columns, way), expected) << columns << " columns, " << NameOf(way);
    }
  }
}

// An input read whole that ends early or fails fails before the CSV is touched, with the failure
// first in the file's order, whichever reader meets it first: in its rows, in its tail, or
// anywhere in an input that has no row to write.
TEST(RowWriter, InputReadWholeFailsBeforeTheCsvWithTheFirstFailureInTheFile) {
  std::vector<std::int32_t> words(400000);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::int32_t>(i * 7919);
  const auto data = WithTail(Words(words), 10);  // 8 columns: 50,000 rows and 10 bytes more
  const std::uint64_t tail = 4 * words.size();
  const struct {
    const char* name;
    std::int32_t columns;
    InputFaults faults;
    std::int32_t code;
  } cases[] = {
      {"ends at once", 8, {.available = 0}, kReadBeyondEnd},
      {"ends in the rows", 8, {.available = 1000000}, kReadBeyondEnd},
      {"fails in the rows", 8, {.failing_from = 1000000, .code = 5}, 5},
      {"fails before it ends", 8, {.available = 1200000, .failing_from = 1100000}, 23},
      {"ends before it fails", 8, {.available = 1100000, .failing_from = 1200000}, kReadBeyondEnd},
      {"fails in the last column", 8, {.failing_from = tail - 1}, 23},
      {"ends in the tail", 8, {.available = tail + 5}, kReadBeyondEnd},
      {"fails in the tail", 8, {.failing_from = tail + 9, .code = 1117}, 1117},
      {"no row: ends", 0, {.available = 50}, kReadBeyondEnd},
      {"no row: fails", -3, {.failing_from = 1000, .code = 6}, 6},
      {"a read that fails, once", 8, {.reads_before_failure = 30}, 23},
  };
  for (const auto& c : cases) {
    for (const unsigned workers : {0u, 3u}) {
      InputInMemory input(data.data(), data.size(), false, c.faults);
      try {
        RowWriter(input, data.size(), c.columns, false, {.workers = workers, .readers = 4});
        ADD_FAILURE() << c.name << ": no failure";
      } catch (const EInOutError& failure) {
        EXPECT_EQ(failure.ErrorCode(), c.code) << c.name << ", " << workers << " workers";
      }
    }
  }
}

// An input read in parts that ends early is a read beyond its end, one whose read fails fails
// with that read's code, both leaving a prefix of the text; one that changes fails at the next
// check, before the write it precedes: the CSV holds whole writes of the text, nothing after.
TEST(RowWriter, InputReadInPartsThatEndsEarlyOrChanges) {
  std::vector<std::int32_t> words(300000);
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<std::int32_t>(i * 7919);
  const auto data = Words(words);
  const std::string full = ReferenceCsv(data.data(), data.size(), 3);
  // The CSV that a run over input, in bands of band_bytes, leaves, which must fail with the
  // code given.
  const auto failed_run = [&](const InputFaults& faults, unsigned workers, std::uint64_t band_bytes,
                              std::int32_t code) {
    InputInMemory input(data.data(), data.size(), false, faults);
    return CsvWrittenBy([&](platform::Handle csv) {
      try {
        detail::WriteRows(input, data.size(), 3, csv, true,
                          {.workers = workers, .readers = workers + 1, .band_bytes = band_bytes});
        ADD_FAILURE() << "no failure";
      } catch (const EInOutError& failure) {
        EXPECT_EQ(failure.ErrorCode(), code);
      }
    });
  };
  for (const unsigned workers : {0u, 3u}) {
    const std::string text =
        failed_run({.available = data.size() / 2}, workers, 100000, kReadBeyondEnd);
    EXPECT_EQ(text, full.substr(0, text.size())) << workers << " workers, a short input";
    const std::string before = failed_run({.reads_before_failure = 40}, workers, 100000, 23);
    EXPECT_EQ(before, full.substr(0, before.size())) << workers << " workers, a failed read";
    EXPECT_GT(before.size(), 0u) << workers << " workers, a failed read";
    EXPECT_EQ(failed_run({.checks_before_change = 1}, workers, 0, kInputChanged),
              full.substr(0, platform::WriteSize()))
        << workers << " workers, a changing input";
  }
}

std::atomic<std::uint64_t> formatted_values{0};

char* CountingFormatter(const std::int32_t* values, std::size_t count, std::uint64_t columns,
                        std::uint64_t& column, char* out) {
  formatted_values += count;
  return FormatFieldsPortable(values, count, columns, column, out);
}

// With no worker to be had, the writer formats each job once, however its writes cut it.
TEST(RowWriter, JobsWithoutWorkersAreFormattedOnce) {
  std::vector<std::int32_t> words(1 << 20);
  for (std::size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<std::int32_t>(i * 2654435761u);
  const auto data = Words(words);
  const FieldRoutines counting = {"counting", CountingFormatter, TransposeSquarePortable};
  for (const Way way : {Way::kWhole, Way::kInParts}) {
    formatted_values = 0;
    const std::string text = Convert(data, 8, way, {.workers = 0, .routines = &counting});
    EXPECT_EQ(formatted_values, words.size()) << NameOf(way);
    EXPECT_EQ(text, ReferenceCsv(data.data(), data.size(), 8)) << NameOf(way);
  }
}

}  // namespace
}  // namespace qlx
