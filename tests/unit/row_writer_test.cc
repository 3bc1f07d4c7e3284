#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "failure_report.h"
#include "platform.h"
#include "qlx_csv.h"
#include "reference_csv.h"
#include "test_files.h"

namespace qlx {
namespace {

using testing::ReadFile;
using testing::ReferenceCsv;
using testing::ReferenceField;
using testing::ScratchPath;
using testing::Words;

// Formats value in a buffer of exactly kFieldRoom bytes and compares with the reference.
bool FormatsLikeToChars(std::int32_t value) {
  char field[kFieldRoom];
  const char* end = FormatField(value, field);
  return std::string(static_cast<const char*>(field), end) == ReferenceField(value);
}

TEST(FormatField, PowersOfTenTheirNeighboursAndExtremes) {
  std::vector<std::int64_t> values = {0, INT32_MIN, INT32_MIN + 1, INT32_MAX, INT32_MAX - 1};
  for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
    for (const std::int64_t near : {power - 1, power, power + 1}) {
      values.push_back(near);
      values.push_back(-near);
    }
  }
  for (std::int64_t bit = 1; bit <= INT32_MAX; bit *= 2) {
    values.push_back(bit);
    values.push_back(-bit);
    values.push_back(bit - 1);
  }
  for (const std::int64_t value : values) {
    EXPECT_EQ(FormatsLikeToChars(static_cast<std::int32_t>(value)), true) << value;
  }
  for (std::int32_t value = -200000; value <= 200000; ++value) {
    ASSERT_TRUE(FormatsLikeToChars(value)) << value;
  }
}

TEST(FormatField, SeededSampleOfAllWords) {
  std::mt19937 random(20261222);
  for (int i = 0; i < (1 << 26); ++i) {
    const auto value = static_cast<std::int32_t>(random());
    ASSERT_TRUE(FormatsLikeToChars(value)) << value;
  }
}

std::string Convert(const std::vector<unsigned char>& data, std::int32_t column_count) {
  const auto path = ScratchPath("rows.csv");
  const platform::Handle csv = platform::CreateOutput(path.string());
  RowWriter(data.data(), data.size(), column_count, csv);
  platform::Close(csv);
  std::string text = ReadFile(path);
  std::filesystem::remove(path);
  return text;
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
  const auto path = ScratchPath("zero.csv");
  const platform::Handle csv = platform::CreateOutput(path.string());
  const auto data = Words({1, 2});
  EXPECT_THROW(RowWriter(data.data(), data.size(), 0, csv), EDivByZero);
  platform::Close(csv);
  EXPECT_EQ(ReadFile(path), "");
  std::filesystem::remove(path);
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

}  // namespace
}  // namespace qlx

namespace qlx {
namespace {

std::string ConvertWith(const std::vector<unsigned char>& data, std::int32_t column_count,
                        detail::RowOrder order, const FieldRoutines& routines,
                        const RowWriterSettings& settings = {}) {
  const auto path = ScratchPath("shape.csv");
  const platform::Handle csv = platform::CreateOutput(path.string());
  detail::WriteRows(data.data(), data.size(), column_count, csv, order, routines, settings);
  platform::Close(csv);
  std::string text = ReadFile(path);
  std::filesystem::remove(path);
  return text;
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

// Every row order and set of routines writes the same bytes for the same shape.
TEST(RowWriter, TiledAndPlainPathsAgreeOnRandomShapes) {
  for (const auto& [shape, data] : RandomShapes(2026, 40)) {
    const std::string plain =
        ConvertWith(data, shape.columns, detail::RowOrder::kPlain, kPortableFieldRoutines);
    for (const auto& routines : AvailableFieldRoutines()) {
      EXPECT_EQ(ConvertWith(data, shape.columns, detail::RowOrder::kTiled, routines), plain)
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
    const std::string tiled = ConvertWith(data, shape.columns, detail::RowOrder::kTiled, best);
    for (const unsigned workers : {0u, 1u, 3u}) {
      for (const std::size_t block_bytes : {std::size_t{1}, std::size_t{200}, std::size_t{5000},
                                            std::size_t{70000}, std::size_t{0}}) {
        // At most some thousands of jobs: tiny blocks only for small shapes.
        const std::size_t values = static_cast<std::size_t>(shape.columns) * shape.rows;
        if (block_bytes != 0 && values * 15 / (block_bytes + 60) > 5000) continue;
        const RowWriterSettings settings{.workers = workers, .block_bytes = block_bytes};
        EXPECT_EQ(ConvertWith(data, shape.columns, detail::RowOrder::kJobs, best, settings), tiled)
            << shape.columns << " columns, " << shape.rows << " rows, " << workers
            << " workers, blocks of " << block_bytes;
      }
    }
  }
}

}  // namespace
}  // namespace qlx
