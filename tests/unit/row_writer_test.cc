#include "row_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "failures.h"
#include "platform.h"
#include "reference_csv.h"
#include "test_files.h"
#include "threaded_writer.h"
#include "whole_input_jobs.h"

namespace qlx {
namespace {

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

std::string Convert(const std::vector<unsigned char>& data, std::int32_t column_count) {
  return CsvWrittenBy(
      [&](platform::Handle csv) { WriteRows(data.data(), data.size(), column_count, csv); });
}

struct LayoutCase {
  const char* name;
  std::vector<unsigned char> data;
  std::int32_t column_count;
  std::string csv;
};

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
  const LayoutCase cases[] = {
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
  for (const LayoutCase& c : cases) {
    EXPECT_EQ(Convert(c.data, c.column_count), c.csv) << c.name;
  }
}

TEST(RowWriter, ZeroColumnsIsDivisionByZeroBeforeAnyWrite) {
  const auto data = Words({1, 2});
  EXPECT_EQ(CsvWrittenBy([&](platform::Handle csv) {
              EXPECT_THROW(WriteRows(data.data(), data.size(), 0, csv), EDivByZero);
            }),
            "");
}

// Many rows and long rows cross output block boundaries at every kind of place.
TEST(RowWriter, LargeShapesMatchThePlainDoubleLoop) {
  std::mt19937 random(7);
  for (const std::int32_t columns : {1, 3, 8, 1000, 70000}) {
    const std::size_t rows = 300000 / static_cast<std::size_t>(columns) + 1;
    std::vector<std::int32_t> words(rows * static_cast<std::size_t>(columns));
    for (auto& word : words) word = static_cast<std::int32_t>(random()) >> (random() % 32);
    const auto data = Words(words);
    const std::string expected = ReferenceCsv(data.data(), data.size(), columns);
    EXPECT_EQ(Convert(data, columns), expected) << columns << " columns";
  }
}

// The CSV of data, written that way.
std::string ConvertWith(const std::vector<unsigned char>& data, std::int32_t column_count,
                        detail::WritePath path, const FieldRoutines& routines,
                        const RowWriterSettings& settings = {}) {
  return CsvWrittenBy([&](platform::Handle csv) {
    detail::WriteRows(data.data(), data.size(), column_count, csv, path, routines, settings);
  });
}

struct Shape {
  std::int32_t columns;
  std::size_t rows;
};

// Narrow rows packed in the tile, wide rows padded, rows longer than the largest tile, and
// random shapes; tails of every size, and every other shape with small values only, whose
// fields go out in pairs.
std::vector<std::pair<Shape, std::vector<unsigned char>>> RandomShapes(unsigned seed,
                                                                       int random_shapes) {
  std::mt19937 random(seed);
  std::vector<Shape> shapes = {{1, 5000}, {2, 3001},  {3, 999},    {7, 17},   {8, 4100},
                               {9, 1},    {63, 70},   {64, 65},    {65, 300}, {1000, 40},
                               {4096, 9}, {70000, 2}, {1100000, 2}};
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

// Every set of routines writes the reference text for every shape.
TEST(RowWriter, TiledPathWritesTheReferenceOnRandomShapes) {
  for (const auto& [shape, data] : RandomShapes(2026, 40)) {
    const std::string expected = ReferenceCsv(data.data(), data.size(), shape.columns);
    for (const auto& routines : AvailableFieldRoutines()) {
      EXPECT_EQ(ConvertWith(data, shape.columns, detail::WritePath::kTiled, routines), expected)
          << shape.columns << " columns, " << shape.rows << " rows, " << routines.name;
    }
  }
}

// Jobs formatted by workers ahead of the writer, or by the writer itself, write the bytes of
// the single-threaded tiled path, whatever the count of workers and the size of their blocks:
// blocks of a few values (jobs that are parts of a row) to the usual size (jobs of many rows),
// rings that wrap many times or hold the whole text.
TEST(RowWriter, JobsWriteTheBytesOfTheTiledPath) {
  const FieldRoutines best = BestFieldRoutines();
  for (const auto& [shape, data] : RandomShapes(2027, 20)) {
    const std::string tiled = ConvertWith(data, shape.columns, detail::WritePath::kTiled, best);
    for (const unsigned workers : {0u, 1u, 3u}) {
      for (const std::size_t slot_bytes : {std::size_t{1}, std::size_t{200}, std::size_t{5000},
                                           std::size_t{70000}, std::size_t{0}}) {
        // At most some thousands of jobs: tiny blocks only for small shapes.
        const std::size_t values = static_cast<std::size_t>(shape.columns) * shape.rows;
        if (slot_bytes != 0 && values * 15 / (slot_bytes + 60) > 5000) continue;
        const RowWriterSettings settings{.workers = workers, .slot_bytes = slot_bytes};
        EXPECT_EQ(ConvertWith(data, shape.columns, detail::WritePath::kThreaded, best, settings),
                  tiled)
            << shape.columns << " columns, " << shape.rows << " rows, " << workers
            << " workers, blocks of " << slot_bytes;
      }
    }
  }
}

// The slots' memory prepared while the input is read is taken by the threaded writer, once, and
// its text is the tiled path's.
TEST(RowWriter, PreparedSlotMemoryIsTakenOnce) {
  std::vector<std::int32_t> words(2'000'000);
  for (std::size_t i = 0; i < words.size(); ++i) {
    words[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(i) * 2654435761u);
  }
  const auto data = Words(words);
  const FieldRoutines best = BestFieldRoutines();
  const std::string tiled = ConvertWith(data, 8, detail::WritePath::kTiled, best);
  SlotMemory memory(MostSlotMemory(3));
  const std::uint64_t rows = words.size() / 8;
  const std::size_t slot_bytes =
      SlotBytes(SampleWords(data.data(), words.size()), words.size(), 8, 0);
  EXPECT_EQ(CsvWrittenBy([&](platform::Handle csv) {
              WholeInputJobs jobs(data.data(), rows, 8, slot_bytes, best, 3);
              ThreadedWriter(jobs, 3, slot_bytes, &memory).WriteAll(csv);
            }),
            tiled);
  EXPECT_FALSE(memory.Take(1)) << "the writer took the prepared block";
}

// An input held in memory but read in parts: a part at a time, checked before each write; it
// can come back short, fail after a number of reads, or report a change after a number of
// checks.
class InputInMemory final : public InputReadInParts {
 public:
  explicit InputInMemory(const std::vector<unsigned char>& data,
                         std::uint64_t available = UINT64_MAX, int checks_before_change = -1,
                         int reads_before_failure = -1)
      : data_(data),
        available_(std::min<std::uint64_t>(available, data.size())),
        checks_left_(checks_before_change),
        reads_left_(reads_before_failure) {}
  unsigned readers() const noexcept override { return 3; }
  void Read(unsigned reader, unsigned char* buffer, std::uint64_t size,
            std::uint64_t offset) override {
    EXPECT_LT(reader, readers());
    if (offset + size > available_) RaiseInOutError(kReadBeyondEnd);
    if (reads_left_.fetch_sub(1) == 0) RaiseInOutError(23);
    std::memcpy(buffer, data_.data() + offset, static_cast<std::size_t>(size));
  }
  void CheckUnchanged() override {
    if (checks_left_ >= 0 && checks_left_-- == 0) RaiseInOutError(kInputChanged);
  }

 private:
  const std::vector<unsigned char>& data_;
  std::uint64_t available_;
  int checks_left_;
  std::atomic<int> reads_left_;
};

std::string ConvertInParts(InputReadInParts& input, std::uint64_t input_size,
                           std::int32_t column_count, const RowWriterSettings& settings) {
  return CsvWrittenBy([&](platform::Handle csv) {
    detail::WriteRowsInParts(input, input_size, column_count, csv, settings);
  });
}

// Read a band at a time, with any count of workers, readers and band buffers, the rows are the
// bytes of the tiled path: bands of a part of a row (a few values), of a row or a few rows, and
// of more rows than the file has.
TEST(RowWriter, InputsReadInBandsWriteTheBytesOfTheTiledPath) {
  const FieldRoutines best = BestFieldRoutines();
  for (const auto& [shape, data] : RandomShapes(2028, 10)) {
    const std::string tiled = ConvertWith(data, shape.columns, detail::WritePath::kTiled, best);
    InputInMemory input(data);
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
          EXPECT_EQ(ConvertInParts(input, data.size(), shape.columns, settings), tiled)
              << shape.columns << " columns, " << shape.rows << " rows, " << workers
              << " workers, bands of " << band_bytes << " bytes in " << buffers << " buffers";
        }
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
  const auto failed_run = [&](InputReadInParts& input, unsigned workers, std::uint64_t band_bytes,
                              std::int32_t code) {
    return CsvWrittenBy([&](platform::Handle csv) {
      try {
        detail::WriteRowsInParts(
            input, data.size(), 3, csv,
            {.workers = workers, .readers = workers + 1, .band_bytes = band_bytes});
        ADD_FAILURE() << "no failure";
      } catch (const EInOutError& failure) {
        EXPECT_EQ(failure.ErrorCode(), code);
      }
    });
  };
  for (const unsigned workers : {0u, 3u}) {
    InputInMemory short_input(data, data.size() / 2);
    const std::string text = failed_run(short_input, workers, 100000, kReadBeyondEnd);
    EXPECT_EQ(text, full.substr(0, text.size())) << workers << " workers, a short input";
    InputInMemory failing(data, UINT64_MAX, -1, 100);
    const std::string before = failed_run(failing, workers, 100000, 23);
    EXPECT_EQ(before, full.substr(0, before.size())) << workers << " workers, a failed read";
    EXPECT_GT(before.size(), 0u) << workers << " workers, a failed read";
    InputInMemory changing(data, UINT64_MAX, 1);
    EXPECT_EQ(failed_run(changing, workers, 0, kInputChanged),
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
  formatted_values = 0;
  const std::string text =
      ConvertWith(data, 8, detail::WritePath::kThreaded, counting, {.workers = 0});
  EXPECT_EQ(formatted_values, words.size());
  EXPECT_EQ(text, ReferenceCsv(data.data(), data.size(), 8));
}

}  // namespace
}  // namespace qlx
