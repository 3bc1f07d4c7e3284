#include "qlx_csv.h"

#include <memory>

#include "failure_report.h"

namespace qlx {
namespace {

constexpr std::size_t kOutputBlock = 256 * 1024;

std::int32_t LoadWord(const unsigned char* bytes) noexcept {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  return static_cast<std::int32_t>(word);
}

// The CSV file's output buffer: rows are formatted straight into it and written out in
// blocks of kOutputBlock bytes.
class OutputBuffer {
 public:
  explicit OutputBuffer(platform::Handle csv)
      : csv_(csv), begin_(new char[kOutputBlock + kFieldRoom + 2]) {}

  char* begin() const noexcept { return begin_.get(); }
  // Past this, a field or a line end may not fit.
  char* limit() const noexcept { return begin_.get() + kOutputBlock; }

  char* Flush(char* end) {
    platform::Write(csv_, begin(), static_cast<std::size_t>(end - begin()));
    return begin();
  }

 private:
  platform::Handle csv_;
  std::unique_ptr<char[]> begin_;
};

}  // namespace

void RowWriter(const unsigned char* data, std::uint64_t input_size, std::int32_t column_count,
               platform::Handle csv) {
  const std::int64_t record_width = 4 * std::int64_t{column_count};
  if (record_width == 0) RaiseDivByZero();
  const std::int64_t row_count = static_cast<std::int64_t>(input_size) / record_width;
  if (row_count <= 0) return;

  OutputBuffer output(csv);
  char* out = output.begin();
  const auto columns = static_cast<std::uint64_t>(column_count);
  const auto rows = static_cast<std::uint64_t>(row_count);
  for (std::uint64_t row = 0; row < rows; ++row) {
    const unsigned char* word = data + 4 * row;
    for (std::uint64_t column = 0; column < columns; ++column, word += 4 * rows) {
      out = FormatField(LoadWord(word), out);
      if (out >= output.limit()) out = output.Flush(out);
    }
    std::memcpy(out, "\r\n", 2);
    out += 2;
  }
  output.Flush(out);
}

}  // namespace qlx
